#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <gtest/gtest.h>

#include "tests/support/alloc_fault.h"
#include "id3/picture_locator.h"
#include "tests/id3/tag_builder.h"

namespace {

struct WalkCase {
    std::string name;
    ByteString file;
    Expected expected;
    // With version 4 covers on, where that changes the answer: only for a
    // version 4 tag.
    std::optional<Expected> withSetting = std::nullopt;
};

// GoogleTest takes only letters, digits and underscores in such a name and needs it to be unique
// within its suite, so the name of a new row must keep to both.
std::string NameOf(const testing::TestParamInfo<WalkCase>& info) {
    return info.param.name;
}

// The builder's pictureAt is the place of the picture added last. In a tag with several pictures
// this helper therefore fits only when the last one is expected to win.
WalkCase Found(const char* name, const TagBuilder& tag, std::int32_t length) {
    return {name, tag.Data(), PictureAt(tag.pictureAt, length)};
}

WalkCase NotFound(const char* name, const TagBuilder& tag, WalkEnd why) {
    return {name, tag.Data(), NoPicture(why)};
}

// The version 2 example: a "PIC" frame of size 206 at offset 10, picture at 22.
TagBuilder V2Cover(std::uint8_t major, std::uint8_t type = 4) {
    // The tag header takes 10 bytes and the frame header 6, so the body starts at 16. Encoding,
    // three letters of format, type and an empty description take 6 more, which puts the picture
    // at 22 and its end at 222. The default type is 4, a back cover, which a version 3 walk turns
    // down: finding it here shows that version 2 does not look at the type.
    TagBuilder tag;
    tag.Header(major, 0, 290).PicFrame(major, {.type = type});
    return tag;
}

// A version 3 tag holding only the given APIC frame, whose picture is found.
WalkCase V3Cover(const char* name, const TagBuilder::Apic& apic) {
    // The declared tag size stays 290 whatever the frame holds, so the expected length comes from
    // the frame's own fields and not from the header.
    TagBuilder tag;
    tag.Header(3, 0, 290).ApicFrame(3, apic);
    return Found(name, tag, static_cast<std::int32_t>(apic.pictureLength));
}

std::vector<WalkCase> AcceptCases() {
    std::vector<WalkCase> cases;
    cases.push_back({"worked_example", WorkedExample().Data(), PictureAt(50, 200)});
    cases.push_back({"type_0_other", WorkedExample(0).Data(), PictureAt(50, 200)});
    for (const auto& [name, type] :
         {std::pair{"type_1_rejected", 1}, std::pair{"type_2_rejected", 2},
          std::pair{"type_4_back_cover_rejected", 4}, std::pair{"type_255_rejected", 255}})
        cases.push_back({name, WorkedExample(static_cast<std::uint8_t>(type)).Data(),
                         NoPicture(WalkEnd::TypeNotAccepted)});
    {
        TagBuilder tag;
        tag.Header(3, 0, 290).FrameHeader(3, "TIT2", 6).Raw({0}).Text("Title");
        tag.ApicFrame(3, {.type = 4}).ApicFrame(3, {.type = 0, .pictureLength = 20, .seed = 7});
        cases.push_back(Found("back_cover_then_other", tag, 20));
    }
    {
        TagBuilder tag;
        tag.Header(3, 0, 290).ApicFrame(3, {.pictureLength = 20});
        const std::uint64_t first = tag.pictureAt;
        tag.ApicFrame(3, {.type = 0, .pictureLength = 30, .seed = 9});
        cases.push_back({"first_accepted_wins", tag.Data(), PictureAt(first, 20)});
    }
    {
        TagBuilder tag;
        tag.Header(4, 0, 290).FrameHeader(4, "TIT2", 6).Raw({0}).Text("Title");
        tag.ApicFrame(4, {}).Zeros(50);
        cases.push_back({"v4_stops_at_apic", tag.Data(), NoPicture(WalkEnd::Version4Off),
                         PictureAt(tag.pictureAt, 200)});
    }
    // Padding is skipped a header at a time, so what follows it is read only
    // when it starts on that stride.
    for (const auto& [name, zeros, found] :
         {std::tuple{"padding_then_cover", 40, true}, std::tuple{"padding_off_stride", 35, false},
          std::tuple{"padding_long_then_cover", 8000, true}}) {
        TagBuilder tag;
        tag.Header(3, 0, 9000).ApicFrame(3, {.type = 4}).Zeros(zeros);
        tag.ApicFrame(3, {.type = 0, .pictureLength = 20, .seed = 4}).Zeros(500);
        cases.push_back(found ? Found(name, tag, 20) : NotFound(name, tag, WalkEnd::FrameCut));
    }
    {
        TagBuilder tag;
        tag.Header(2, 0, 500).Zeros(12).PicFrame(2, {.type = 7, .pictureLength = 20});
        cases.push_back(Found("v2_padding_then_pic", tag, 20));
    }
    cases.push_back(V3Cover("v3_lower_apic", {.id = "apic"}));
    cases.push_back(V3Cover("v3_mixed_apic", {.id = "aPiC"}));
    {
        TagBuilder tag;
        tag.Header(2, 0, 500).PicFrame(2, {.pictureLength = 20, .id = "pic"});
        tag.PicFrame(2, {.type = 3, .pictureLength = 30, .seed = 5});
        cases.push_back(Found("v2_lower_pic_skipped", tag, 30));
    }
    cases.push_back(Found("v2_pic_any_type", V2Cover(2), 200));
    {
        // A size of three bytes, 01 11 76: read as two it would be 4,470.
        TagBuilder tag;
        tag.Header(2, 0, 70100).PicFrame(2, {.pictureLength = 70000});
        cases.push_back(Found("v2_size_takes_three_bytes", tag, 70000));
    }
    cases.push_back({"v2_pic_at_22", V2Cover(2).Data(), PictureAt(22, 200)});
    cases.push_back(Found("v0_walked_as_v2", V2Cover(0), 200));
    cases.push_back(Found("v1_walked_as_v2", V2Cover(1), 200));
    cases.push_back(Found("v5_walked_as_v2", V2Cover(5), 200));
    cases.push_back(Found("v255_walked_as_v2", V2Cover(255), 200));
    {
        TagBuilder tag;
        tag.Header(5, 0, 290).ApicFrame(3, {}).Zeros(50);
        cases.push_back(NotFound("v5_never_finds_apic", tag, WalkEnd::FrameCut));
    }
    {
        // A version 3 walk takes no version 2 "PIC" but the one its
        // converters pad with a zero (WriterFault/WalkTest v3_pic_nul_*).
        TagBuilder tag;
        tag.Header(3, 0, 290).Text("PICT").BigEndian(206, 4).Raw({0, 0}).Zeros(206 + 74);
        cases.push_back(NotFound("v3_ignores_pic", tag, WalkEnd::NoPictureFrame));
    }
    cases.push_back(V3Cover("png_mime", {.mime = "image/png"}));
    cases.push_back(V3Cover("empty_mime", {.mime = ""}));
    cases.push_back(V3Cover("apic_description", {.description = "Front cover"}));
    {
        TagBuilder tag;
        tag.Header(2, 0, 290).PicFrame(2, {.description = "Front cover"});
        cases.push_back(Found("pic_description", tag, 200));
    }
    {
        TagBuilder tag;
        tag.Header(3, 0, 290).ApicFrame(3, {.pictureLength = 0}).Zeros(20);
        cases.push_back(Found("empty_apic_picture", tag, 0));
    }
    cases.push_back(V3Cover("one_byte_picture", {.pictureLength = 1}));
    {
        TagBuilder tag;
        tag.Header(2, 0, 290).PicFrame(2, {.pictureLength = 0}).Zeros(20);
        cases.push_back(Found("empty_pic_picture", tag, 0));
    }
    return cases;
}

ByteString Join(std::initializer_list<ByteString> parts) {
    ByteString out;
    for (const ByteString& part : parts)
        Append(out, part);
    return out;
}

ByteString Letters(std::string_view text) {
    return ByteString(text.begin(), text.end());
}

// A description ends by its text encoding (ID3v2.3 sections 3.3 and 4.15):
// one 00 for 0, 3 and any other value; for UTF-16 (1 and 2) the first 00 00
// at an even distance from its first byte, a byte-order mark being text.
std::vector<WalkCase> DescriptionCases() {
    struct Description {
        const char* name;
        std::uint8_t encoding;
        ByteString bytes;
        // How many of `bytes` the description takes with its terminator; the
        // rest lie in front of the picture. None: it has no end in the frame.
        std::optional<std::size_t> taken;
    };
    // Read as single bytes this ends at the first zero, after 2 bytes. Read as UTF-16 its pairs
    // are 'A' 00, 00 'B' and 00 00: the zeros at distance 1 straddle two characters, and the end
    // comes after all 6 bytes.
    const ByteString kOdd = {'A', 0, 0, 'B', 0, 0};
    // The rows without an end rely on the builder's picture bytes too, since the search runs on
    // into them: they must hold no 00 00 at an even distance from the description's start. After
    // "utf16_single_zero_last" the first of them must not be zero, or it would complete the pair.
    const Description descriptions[] = {
        {"latin1", 0, Join({Letters("Cover"), {0}}), 6},
        {"latin1_stops_at_first_zero", 0, kOdd, 2},
        {"utf8", 3, Join({Letters("\xE8\xA1\xA8\xE7\xB4\x99"), {0}}), 7},
        {"unknown_encoding_as_latin1", 7, {'a', 0, 0, 0}, 2},
        {"utf16_bom_empty", 1, {0xFF, 0xFE, 0, 0}, 4},
        {"utf16_bare_empty", 1, {0, 0}, 2},
        {"utf16_cover", 1, {0xFF, 0xFE, 'C', 0, 'o', 0, 'v', 0, 'e', 0, 'r', 0, 0, 0}, 14},
        {"utf16_japanese", 1, {0xFF, 0xFE, 0x68, 0x88, 0x19, 0x7D, 0, 0}, 8},
        {"utf16be_cover", 2, {0, 'C', 0, 'o', 0, 'v', 0, 'e', 0, 'r', 0, 0}, 12},
        {"utf16be_japanese", 2, {0x88, 0x68, 0x7D, 0x19, 0, 0}, 6},
        {"utf16_pair_at_odd_distance", 1, kOdd, 6},
        {"utf16be_pair_at_odd_distance", 2, kOdd, 6},
        {"utf16_no_pair_in_frame", 1, {'A', 0, 0, 'B', 'C'}, std::nullopt},
        {"utf16_single_zero_last", 1, {0xFF, 0xFE, 'A', 0, 0}, std::nullopt},
    };
    std::vector<WalkCase> cases;
    for (const Description& d : descriptions) {
        for (const bool apic : {true, false}) {
            const std::string name = std::string(apic ? "apic_" : "pic_") + d.name;
            TagBuilder tag;
            tag.Header(apic ? 3 : 2, 0, 1000);
            // Both forms carry the same description behind type 3, so a difference between the two
            // results can only come from the fields in front of it.
            const ByteString fields =
                apic ? Join({{d.encoding}, Letters("image/jpeg"), {0, 3}, d.bytes})
                     : Join({{d.encoding}, Letters("JPG"), {3}, d.bytes});
            tag.FieldsThenPicture(apic ? 3 : 2, apic ? "APIC" : "PIC", fields, 200);
            if (!d.taken) {
                // The frame gives nothing, and the walk goes on to the next.
                tag.FieldsThenPicture(apic ? 3 : 2, apic ? "APIC" : "PIC",
                                      apic ? Join({{0}, Letters("image/png"), {0, 0, 0}})
                                           : Join({{0}, Letters("PNG"), {0, 0}}),
                                      30, 5);
                cases.push_back({name, tag.Data(), PictureAt(tag.pictureAt, 30)});
                continue;
            }
            // Bytes behind the terminator belong to the picture. For "latin1_stops_at_first_zero"
            // 2 of 6 are taken, so the picture starts 4 bytes before the builder's own and is 204
            // long.
            const std::size_t before = d.bytes.size() - *d.taken;
            cases.push_back(
                {name, tag.Data(),
                 PictureAt(tag.pictureAt - before, static_cast<std::int32_t>(200 + before))});
        }
    }
    return cases;
}

// Picture frames with the other version's body, as converters wrote them,
// and links where a picture would be.
std::vector<WalkCase> BodyShapeCases() {
    // The field why is the expected outcome, and WalkEnd::Found in it marks a row whose picture
    // must be delivered.
    struct Shape {
        const char* name;
        std::uint8_t major;
        ByteString fields; // the body in front of the picture
        WalkEnd why;
    };
    constexpr WalkEnd kFound = WalkEnd::Found;
    constexpr WalkEnd kType = WalkEnd::TypeNotAccepted;
    // Each found row must give exactly 200 bytes, which catches a body read in the wrong shape. If
    // "image/" in a PIC frame were taken as the format "ima" with type 'g', the description would
    // end at the MIME type's zero and the picture would come out as 202 bytes, with the type and
    // the description's zero in front. The slash decides: "IMAGE" without it is a format, a type
    // and a description.
    const Shape shapes[] = {
        {"apic_v22_body", 3, Join({{0}, Letters("JPG"), {3, 0}}), kFound},
        {"apic_v22_body_lower_png", 3, Join({{0}, Letters("png"), {3, 0}}), kFound},
        {"apic_v22_body_mixed_case", 3, Join({{0}, Letters("jPg"), {3, 'd', 0}}), kFound},
        {"apic_v22_body_utf16", 3, Join({{1}, Letters("JPG"), {3, 0xFF, 0xFE, 0, 0}}), kFound},
        {"apic_v22_body_back_cover", 3, Join({{0}, Letters("JPG"), {4, 0}}), kType},
        {"apic_jpg_with_zero_is_mime", 3, Join({{0}, Letters("JPG"), {0, 3, 0}}), kFound},
        {"apic_jpg_with_zero_back_cover", 3, Join({{0}, Letters("JPG"), {0, 4, 0}}), kType},
        {"apic_jpeg_mime", 3, Join({{0}, Letters("JPEG"), {0, 3, 0}}), kFound},
        // "JPG" and a letter is a v2.2 body whose type is that letter.
        {"apic_jpgx_read_as_v22_body", 3, Join({{0}, Letters("JPGX"), {0, 3, 0}}), kType},
        {"apic_short_mime", 3, Join({{0}, Letters("im"), {0, 3, 0}}), kFound},
        {"apic_link", 3, Join({{0}, Letters("-->"), {0, 3, 0}}), WalkEnd::Link},
        {"apic_link_like_mime", 3, Join({{0}, Letters("-->x"), {0, 3, 0}}), kFound},
        {"pic_v23_body", 2, Join({{0}, Letters("image/jpeg"), {0, 3, 0}}), kFound},
        {"pic_v23_body_upper", 2, Join({{0}, Letters("IMAGE/PNG"), {0, 4, 0}}), kFound},
        {"pic_v23_body_utf16", 2, Join({{1}, Letters("Image/jpeg"), {0, 3, 0, 0}}), kFound},
        {"pic_v23_body_bare_mime", 2, Join({{0}, Letters("image/"), {0, 3, 0}}), kFound},
        // The format "IMA": 'G' is its type, what follows the description.
        {"pic_ima_format", 2, Join({{0}, Letters("IMAGE"), {0}}), kFound},
        {"pic_ima_format_empty_description", 2, Join({{0}, Letters("IMAG"), {0}}), kFound},
        {"pic_ima_format_utf16_empty", 2, Join({{1}, Letters("IMAG"), {0, 0}}), kFound},
        {"pic_ima_format_utf16", 2, Join({{2}, Letters("imaGE"), {'x', 0, 0}}), kFound},
        {"pic_ima_format_long_text", 2, Join({{0}, Letters("IMAGEs"), {0}}), kFound},
    };
    std::vector<WalkCase> cases;
    for (const Shape& s : shapes) {
        const bool v2 = s.major == 2;
        TagBuilder tag;
        tag.Header(s.major, 0, 1000).FieldsThenPicture(s.major, v2 ? "PIC" : "APIC", s.fields, 200);
        // Zeros up to 1010, the 10 header bytes plus the declared 1000, let a walk that turns the
        // frame down end in padding, so that its reason is not replaced by FrameCut.
        tag.Zeros(1010 - tag.Offset());
        cases.push_back(s.why == kFound ? Found(s.name, tag, 200) : NotFound(s.name, tag, s.why));
    }
    {
        // A link, then the cover.
        TagBuilder linked;
        // The link frame holds only this text where a picture would be, so a result of 40 bytes
        // shows that the walk passed over it and went on.
        const ByteString url = Letters("http://example.com/a.jpg");
        linked.Header(3, 0, 1000)
            .FieldsThenPicture(3, "APIC", Join({{0}, Letters("-->"), {0, 3, 0}, url}), 0)
            .ApicFrame(3, {.pictureLength = 40, .seed = 6});
        cases.push_back(Found("link_then_cover", linked, 40));
    }
    return cases;
}

// Every cut leaves a frame that would need bytes past the end.
std::vector<WalkCase> EarlyEndCases() {
    const ByteString worked = WorkedExample().Data();
    const ByteString endless = Patched(worked, 6, {0x7F, 0x7F, 0x7F, 0x7F});
    TagBuilder described;
    described.Header(3, 0, 290).ApicFrame(3, {.description = "Front cover"});
    std::vector<WalkCase> cases = {
        {"inside_title_header", Truncated(worked, 15), NoPicture(WalkEnd::FrameCut)},
        {"inside_title_body", Truncated(worked, 22), NoPicture(WalkEnd::FrameCut)},
        {"inside_apic_header", Truncated(worked, 30), NoPicture(WalkEnd::FrameCut)},
        {"inside_mime", Truncated(worked, 40), NoPicture(WalkEnd::FrameCut)},
        {"before_type", Truncated(worked, 48), NoPicture(WalkEnd::FrameCut)},
        {"inside_description", Truncated(described.Data(), 40), NoPicture(WalkEnd::FrameCut)},
        {"inside_picture", Truncated(worked, 100), NoPicture(WalkEnd::FrameCut)},
        {"last_picture_byte_missing", Truncated(worked, 249), NoPicture(WalkEnd::FrameCut)},
        {"at_picture_end", Truncated(worked, 250), PictureAt(50, 200)},
        {"tag_larger_than_buffer_frame_inside", Truncated(endless, 250), PictureAt(50, 200)},
        {"tag_larger_than_buffer_frame_cut", Truncated(endless, 249), NoPicture(WalkEnd::FrameCut)},
        {"tag_larger_than_buffer_padding_cut", Patched(endless, 48, {4}),
         NoPicture(WalkEnd::FrameCut)},
        {"v2_inside_header", Truncated(V2Cover(2).Data(), 13), NoPicture(WalkEnd::FrameCut)},
        {"v2_inside_description", Truncated(V2Cover(2).Data(), 21), NoPicture(WalkEnd::FrameCut)},
        {"v2_inside_picture", Truncated(V2Cover(2).Data(), 221), NoPicture(WalkEnd::FrameCut)},
        {"v2_at_picture_end", Truncated(V2Cover(2).Data(), 222), PictureAt(22, 200)},
        // The buffer ends on the MIME type's zero: the type byte lies past it.
        {"apic_mime_zero_ends_buffer",
         TagBuilder().Header(3, 0, 13).FrameHeader(3, "APIC", 3).Raw({0, 'p', 0}).Data(),
         NoPicture(WalkEnd::NoRoom)},
    };
    // An unsynchronised tag that ends 5 stored bytes short of its picture's
    // end, audio behind: the picture is cut, measured once as it is read, and
    // the walk ends there. Behind ten or more FF 00 pairs the decoded run
    // ends short of the tag's size, where a walk that went on would look for
    // a header and find the run cut.
    for (const auto& [name, pairs] : {std::pair{"unsync_picture_past_tag_end", 0},
                                      std::pair{"unsync_picture_past_tag_end_behind_ff00", 12}}) {
        ByteString picture(static_cast<std::size_t>(pairs), 0xFF);
        Append(picture, NonZeroPictureBytes(200));
        ByteString stored;
        for (const std::uint8_t b : Frame(3, "APIC", ApicBody(picture))) {
            stored.push_back(b);
            if (b == 0xFF)
                stored.push_back(0);
        }
        ByteString file = TagHeader(3, static_cast<std::uint32_t>(stored.size() - 5), 0x80);
        Append(file, stored);
        Append(file, MpegFrames(1));
        cases.push_back({name, file, NoPicture(WalkEnd::PictureCut)});
    }
    return cases;
}

// A frame without room for picture data, then a front cover that is found.
std::vector<WalkCase> NoRoomCases() {
    struct Bad {
        const char* name;
        std::uint8_t major;
        std::uint32_t size;
        ByteString body;
    };
    // Each size equals the length of its body, so the next frame follows at once. Its header holds
    // zeros that a search not bounded by the frame would take for the missing terminator. A PIC
    // body needs at least 6 bytes before any picture: encoding, three of format, type and one
    // zero.
    const Bad bad[] = {
        {"apic_empty_body", 3, 0, {}},
        {"apic_encoding_only", 3, 1, {0}},
        // The zero that would end the MIME type lies in the next frame's size.
        {"apic_mime_unterminated", 3, 5, {0, 'i', 'm', 'a', 'g'}},
        {"apic_no_type_byte", 3, 3, {0, 'p', 0}},
        {"apic_description_unterminated", 3, 6, {0, 'p', 0, 3, 'a', 'b'}},
        {"pic_too_short", 2, 4, {0, 'J', 'P', 'G'}},
        {"pic_no_description_zero", 2, 5, {0, 'J', 'P', 'G', 3}},
        {"pic_description_unterminated", 2, 8, {0, 'J', 'P', 'G', 3, 'a', 'b', 'c'}},
    };
    std::vector<WalkCase> cases;
    for (const Bad& b : bad) {
        TagBuilder tag;
        tag.Header(b.major, 0, 500).FrameHeader(b.major, b.major == 3 ? "APIC" : "PIC", b.size);
        for (std::uint8_t byte : b.body)
            tag.Raw({byte});
        // The cover behind the bad frame proves both that nothing was taken from that frame and
        // that the walk resumed at the right offset.
        if (b.major == 3)
            tag.ApicFrame(3, {.pictureLength = 20, .seed = 3});
        else
            tag.PicFrame(2, {.pictureLength = 20, .seed = 3});
        cases.push_back(Found(b.name, tag, 20));
    }
    return cases;
}

// Sizes whose sums leave 32 bits: none may wrap the walk back into the tag.
std::vector<WalkCase> HugeSizeCases() {
    std::vector<WalkCase> cases;
    for (const auto& [name, size] :
         {std::pair{"frame_size_ffffffff", 0xFFFFFFFFu},
          // 20 + size is 2^32 + 10: wrapping would read the same frame forever.
          std::pair{"frame_size_fffffff6", 0xFFFFFFF6u},
          std::pair{"frame_size_80000000", 0x80000000u}}) {
        // A cover follows directly behind the oversized header, so a walk that ignored or
        // shortened the size would find it and fail the row.
        TagBuilder tag;
        tag.Header(3, 0, 500).FrameHeader(3, "TXXX", size).ApicFrame(3, {.pictureLength = 20});
        cases.push_back(NotFound(name, tag, WalkEnd::FrameCut));
    }
    {
        // A skipped frame whose next offset, wrapped to 32 bits, would land on
        // a front cover hidden inside the first frame's body.
        TagBuilder tag;
        // The body of this frame runs from 20 to 70: ten zeros, then the hidden frame from 30 on.
        // The hidden frame must fill the rest exactly, so that the next header is written at 70,
        // where the walk looks for it.
        tag.Header(3, 0, 500).FrameHeader(3, "TXXX", 50).Zeros(10);
        const std::uint64_t hidden = tag.Offset();
        tag.ApicFrame(3, {.pictureLength = 16});
        const std::uint64_t p = tag.Offset();
        // The next offset is p + 10 + size, which comes to 2^32 + 30. Kept in 64 bits it lies past
        // the buffer; cut to 32 bits it would be 30, the start of the hidden cover.
        tag.FrameHeader(3, "TXXX", static_cast<std::uint32_t>((1ull << 32) + hidden - (p + 10)));
        tag.Zeros(100);
        cases.push_back(NotFound("wrap_would_reach_hidden_cover", tag, WalkEnd::FrameCut));
    }
    {
        TagBuilder tag;
        tag.Header(3, 0, 500).FrameHeader(3, "APIC", 0xFFFFFFFF);
        tag.Raw({0}).Text("image/jpeg").Raw({0, 3, 0}).Picture(100);
        cases.push_back(NotFound("apic_size_ffffffff", tag, WalkEnd::FrameCut));
    }
    {
        TagBuilder tag;
        // Four text bytes leave a claimed picture of 2^31 bytes, one more than a signed 32-bit
        // length can hold. Only 100 are there, so the frame counts as cut before that limit
        // matters.
        tag.Header(3, 0, 500).FrameHeader(3, "APIC", 0x80000004);
        tag.Raw({0, 0, 3, 0}).Picture(100);
        cases.push_back(NotFound("apic_picture_2gib_claimed", tag, WalkEnd::FrameCut));
    }
    {
        TagBuilder tag;
        // This is the largest size three bytes can give, 16,777,215.
        tag.Header(2, 0, 500).FrameHeader(2, "PIC", 0xFFFFFF).Raw({0}).Text("JPG").Raw({3, 0});
        tag.Picture(100);
        cases.push_back(NotFound("pic_size_ffffff", tag, WalkEnd::FrameCut));
    }
    {
        TagBuilder tag;
        // Flag 0x40 announces an extended header, and its size moves the start of the frames past
        // the end of the tag. No frame header is read at all, so the reason is NoPictureFrame and
        // not FrameCut.
        tag.Header(3, 0x40, 500).BigEndian(0xFFFFFFFF, 4).ApicFrame(3, {.pictureLength = 20});
        cases.push_back(NotFound("extended_size_ffffffff", tag, WalkEnd::NoPictureFrame));
    }
    return cases;
}

// Tags as faulty writers leave them, mended by default.
std::vector<WalkCase> WriterFaultCases() {
    std::vector<WalkCase> cases;
    // The extended-header flag with no extended header (quodlibet #126): the
    // first frame's identifier stands where the header's size would.
    for (const auto& [name, major] : {std::pair{"v3_extended_flag_without_header", 3},
                                      std::pair{"v4_extended_flag_without_header", 4}}) {
        TagBuilder tag;
        const auto v = static_cast<std::uint8_t>(major);
        tag.Header(v, 0x40, 290).FrameHeader(v, "TIT2", 6).Raw({0}).Text("Title");
        tag.ApicFrame(v, {}).Zeros(50);
        if (major == 3)
            cases.push_back(Found(name, tag, 200));
        else
            cases.push_back(
                {name, tag.Data(), NoPicture(WalkEnd::Version4Off), PictureAt(tag.pictureAt, 200)});
    }
    {
        TagBuilder tag;
        tag.Header(3, 0x40, 290).ApicFrame(3, {.pictureLength = 40});
        cases.push_back(Found("v3_extended_flag_cover_first", tag, 40));
    }
    {
        // Letters that are no identifier are a size, as mutagen reads them:
        // far past the tag.
        TagBuilder tag;
        tag.Header(3, 0x40, 290).ApicFrame(3, {.id = "apic"});
        cases.push_back(
            NotFound("v3_extended_flag_lower_id_is_a_size", tag, WalkEnd::NoPictureFrame));
    }
    // "PIC" and a zero in a version 3 or 4 tag holds an APIC body, by
    // APIC's rule of types.
    {
        TagBuilder tag;
        tag.Header(3, 0, 290).ApicFrame(3,
                                        {.pictureLength = 120, .id = std::string_view("PIC\0", 4)});
        cases.push_back(Found("v3_pic_nul_holding_apic", tag, 120));
    }
    {
        TagBuilder tag;
        tag.Header(3, 0, 290).Text("PIC").Raw({0}).BigEndian(206, 4).Raw({0, 0}).Zeros(206 + 74);
        cases.push_back({"v3_pic_nul_zero_body", tag.Data(), PictureAt(24, 202)});
    }
    {
        TagBuilder tag;
        tag.Header(3, 0, 290)
            .ApicFrame(3, {.type = 4, .pictureLength = 30, .id = std::string_view("PIC\0", 4)})
            .ApicFrame(3, {.pictureLength = 50, .seed = 4});
        cases.push_back(Found("v3_pic_nul_back_cover_passed_over", tag, 50));
    }
    {
        TagBuilder tag;
        tag.Header(3, 0, 290)
            .ApicFrame(3, {.pictureLength = 30, .id = std::string_view("pic\0", 4)})
            .ApicFrame(3, {.pictureLength = 50, .seed = 4});
        cases.push_back(Found("v3_pic_nul_lower_case_is_another_frame", tag, 50));
    }
    {
        TagBuilder tag;
        tag.Header(4, 0, 290).ApicFrame(4,
                                        {.pictureLength = 60, .id = std::string_view("PIC\0", 4)});
        cases.push_back({"v4_pic_nul_holding_apic", tag.Data(), NoPicture(WalkEnd::Version4Off),
                         PictureAt(tag.pictureAt, 60)});
    }
    return cases;
}

class WalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkTest, DeliversTheExpectedBytes) {
    ExpectLocated(GetParam().file, GetParam().expected);
}

// The setting for version 4 covers changes no answer for any other version,
// and a version 4 tag's only as its case says.
TEST_P(WalkTest, SettingChangesNothingOutsideVersion4) {
    const WalkCase& c = GetParam();
    const bool version4 = c.file.size() > 3 && c.file[3] == 4;
    ASSERT_EQ(c.withSetting.has_value(), version4)
        << "only a version 4 tag says what the setting changes, and each does";
    ExpectLocated(c.file, c.withSetting.value_or(c.expected), {.id3v24 = true});
}

INSTANTIATE_TEST_SUITE_P(Accept, WalkTest, testing::ValuesIn(AcceptCases()), NameOf);
INSTANTIATE_TEST_SUITE_P(Description, WalkTest, testing::ValuesIn(DescriptionCases()), NameOf);
INSTANTIATE_TEST_SUITE_P(BodyShape, WalkTest, testing::ValuesIn(BodyShapeCases()), NameOf);
INSTANTIATE_TEST_SUITE_P(EarlyEnd, WalkTest, testing::ValuesIn(EarlyEndCases()), NameOf);
INSTANTIATE_TEST_SUITE_P(NoRoom, WalkTest, testing::ValuesIn(NoRoomCases()), NameOf);
INSTANTIATE_TEST_SUITE_P(HugeSize, WalkTest, testing::ValuesIn(HugeSizeCases()), NameOf);
INSTANTIATE_TEST_SUITE_P(WriterFault, WalkTest, testing::ValuesIn(WriterFaultCases()), NameOf);

// Untouched pages of a large zeroed region cost address space only.
class LargeRegion {
public:
    // The pages read as zero on both platforms, so only the bytes copied to the front need
    // writing. A failed mapping leaves data() null, which the caller has to check.
    explicit LargeRegion(std::uint64_t size) : size_(static_cast<std::size_t>(size)) {
#if defined(_WIN32)
        data_ = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
        data_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // mmap reports failure with a value other than null. Turning it into null lets data() and
        // the destructor use one test on both platforms.
        if (data_ == MAP_FAILED)
            data_ = nullptr;
#endif
    }
    ~LargeRegion() {
        if (!data_)
            return;
#if defined(_WIN32)
        // MEM_RELEASE needs a size of 0 and frees the whole reservation, whereas munmap has to be
        // given the length again.
        VirtualFree(data_, 0, MEM_RELEASE);
#else
        munmap(data_, size_);
#endif
    }
    // A copy would release the same region a second time.
    LargeRegion(const LargeRegion&) = delete;
    LargeRegion& operator=(const LargeRegion&) = delete;

    std::uint8_t* data() const {
        return static_cast<std::uint8_t*>(data_);
    }

private:
    std::size_t size_;
    void* data_ = nullptr;
};

// The length travels as a signed 32-bit value: a picture of 2^31 bytes that
// lies wholly inside the buffer is not delivered, and one byte less is the
// largest that is (located only, so that no 2 GiB copy is needed).
TEST(LargePictureTest, LargestPictureIs2GiBLessOne) {
    if (sizeof(void*) < 8)
        GTEST_SKIP() << "needs a 64-bit address space";
    constexpr std::uint32_t kLargest = 0x7FFFFFFF;
    for (const std::uint32_t pictureBytes : {kLargest + 1, kLargest}) {
        SCOPED_TRACE(testing::Message() << pictureBytes << " picture bytes");
        const std::uint32_t frameSize = 4 + pictureBytes; // the text bytes, then the picture
        TagBuilder head;
        head.Header(3, 0, 290).FrameHeader(3, "APIC", frameSize).Raw({0, 0, 3, 0});
        const std::uint64_t size = 20 + std::uint64_t{frameSize};
        const LargeRegion region(size);
        if (!region.data())
            GTEST_SKIP() << "cannot reserve " << size << " bytes";
        std::copy(head.Data().begin(), head.Data().end(), region.data());

        ByteSource source = BufferSource(Bytes(region.data(), static_cast<std::size_t>(size)));
        const PictureLocation got = FindPicture(source);
        if (pictureBytes > kLargest) {
            EXPECT_EQ(StatusOf(got), LocateStatus::NoPicture);
            EXPECT_EQ(got.length, 0);
        } else {
            EXPECT_EQ(got.reason, WalkEnd::Found);
            EXPECT_EQ(got.offset, 24u);
            EXPECT_EQ(got.length, std::numeric_limits<std::int32_t>::max());
        }
    }
}

class AllocationFailureTest : public testing::Test {
protected:
    // Runs after a failed assertion too, so an armed failure cannot leak into the next test.
    void TearDown() override { FailAllocationAfter(-1); }
};

TEST_F(AllocationFailureTest, FailedCopyDeliversNoBlock) {
    const ByteString file = WorkedExample().Data();
    // Armed only after the tag is built, so that the next allocation it can hit is the one for the
    // picture's copy.
    FailAllocationAfter(0);
    const LocatedPicture failed = LocatePicture(Bytes(file));
    EXPECT_EQ(failed.status, CopyStatus::OutOfMemory);
    EXPECT_EQ(failed.length, 0);
    EXPECT_EQ(failed.block, nullptr);

    // Nothing disarms the failure in between, so this also shows that it strikes once and that the
    // locator works again straight after.
    ExpectLocated(file, PictureAt(50, 200));
}

// Only an accepted frame allocates, so a tag without a cover leaves the
// armed failure for the next accepted one.
TEST_F(AllocationFailureTest, NothingAllocatedWithoutAcceptedFrame) {
    FailAllocationAfter(0);
    ExpectLocated(WorkedExample(4).Data(), NoPicture(WalkEnd::TypeNotAccepted));
    // The failure must still be waiting here. Both tags are built while it is armed, so the test
    // also relies on those allocations not using it up.
    EXPECT_EQ(LocatePicture(Bytes(WorkedExample().Data())).status, CopyStatus::OutOfMemory);
}

} // namespace

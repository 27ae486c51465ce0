// Covers from the tag shapes real taggers write: unsynchronised tags and
// frames, frame flags that change the body, and version 2.4 behind its
// setting. Each case runs over the file held in memory, over a reader with a
// 32-byte window and 1-byte read-ahead (so every FF 00 pair and field
// straddles a read), and against the whole-tag reference reading.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "id3/picture_locator.h"
#include "tests/id3/tag_builder.h"
#include "tests/support/growing_scratch.h"
#include "tests/support/reference_walk.h"

namespace {

// A frame with its second flag byte set; sizes as the major version writes them.
ByteString FlaggedFrame(std::uint8_t major, std::string_view id, const ByteString& body,
                        std::uint8_t flags) {
    ByteString out = Frame(major, id, body);
    out[9] = flags;
    return out;
}

ByteString WithHeader(std::uint8_t major, std::uint8_t flags, const ByteString& body,
                      std::uint32_t padding = 16) {
    ByteString out = TagHeader(major, static_cast<std::uint32_t>(body.size()) + padding, flags);
    Append(out, body);
    out.insert(out.end(), padding, 0);
    Append(out, MpegFrames(1));
    return out;
}

ByteString Concat(std::initializer_list<ByteString> parts) {
    ByteString out;
    for (const ByteString& part : parts)
        Append(out, part);
    return out;
}

// Picture bytes that unsynchronisation changes: FF before E0+, before 00,
// FF FF, and FF 00 00.
ByteString SyncPicture(std::size_t length = 200, std::uint8_t seed = 1) {
    ByteString out = {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xF1};
    Append(out, PictureBytes(length, seed));
    out.push_back(0xFF);
    return out;
}

// A JPEG's bytes as a tag that was never unsynchronised stores them: its
// header holds FF E0 (APP0), its scan FF 00 (T.81 F.1.2.3), so decoding it
// would change it.
ByteString StoredJpeg(std::size_t length = 300, std::uint8_t seed = 3) {
    ByteString out = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    const ByteString scan = PictureBytes(length, seed);
    for (std::size_t i = 0; i < scan.size(); ++i) {
        out.push_back(scan[i] == 0xFF ? 0x42 : scan[i]);
        if (i % 50 == 7)
            Append(out, {0xFF, 0x00});
    }
    Append(out, {0xFF, 0xD9});
    return out;
}

// Bytes with FF 00 pairs in them and no FF before E0 or more.
ByteString Stuffed(std::size_t length = 200, std::uint8_t seed = 5) {
    ByteString out = StoredJpeg(length, seed);
    out[3] = 0xDB; // a quantisation table where APP0 stood
    return out;
}

// zlib's own stream, as every writer of a compressed frame stores it.
ByteString Compressed(const ByteString& body) {
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    ByteString out(size);
    EXPECT_EQ(compress2(out.data(), &size, body.data(), static_cast<uLong>(body.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

struct ShapeCase {
    std::string name;
    ByteString file;
    std::optional<ByteString> off; // the picture with version 4 covers off
    std::optional<ByteString> on;  // and on
};

std::string NameOf(const testing::TestParamInfo<ShapeCase>& info) {
    return info.param.name;
}

ShapeCase Same(std::string name, ByteString file, std::optional<ByteString> picture) {
    return {std::move(name), std::move(file), picture, picture};
}

ShapeCase OnlyWithSetting(std::string name, ByteString file, ByteString picture) {
    return {std::move(name), std::move(file), std::nullopt, std::move(picture)};
}

std::vector<ShapeCase> UnsynchronisedCases() {
    const ByteString cover = SyncPicture();
    std::vector<ShapeCase> cases;
    {
        // FF bytes in a text frame before the picture move every later offset.
        const ByteString frames = Concat({Frame(3, "TIT2", {0, 'T', 0xFF, 0xE2, 0xFF, 0xFF, 'x'}),
                                          Frame(3, "APIC", ApicBody(cover))});
        cases.push_back(
            Same("v3_text_ff_shifts_offsets", WithHeader(3, 0x80, Unsynchronise(frames)), cover));
    }
    {
        // The MIME type's zero lies behind an FF: the writer's 00 comes first.
        ByteString body = {0, 'i', 0xFF, 0};
        body.push_back(3);
        body.push_back(0);
        Append(body, cover);
        cases.push_back(Same("v3_ff_ends_mime",
                             WithHeader(3, 0x80, Unsynchronise(Frame(3, "APIC", body))),
                             ByteString(cover)));
    }
    cases.push_back(Same("v3_flag_without_ff00",
                         WithHeader(3, 0x80, Frame(3, "APIC", ApicBody(PictureBytes(100, 9)))),
                         PictureBytes(100, 9)));
    {
        // The tag's last stored byte is an FF: it stays an FF.
        ByteString frames = Frame(3, "APIC", ApicBody(ByteString{1, 2, 0xFF}));
        cases.push_back(
            Same("v3_ff_last_byte_of_tag", WithHeader(3, 0x80, frames, 0), ByteString{1, 2, 0xFF}));
    }
    {
        // The claim runs past the file's end; the run ends with the file.
        ByteString file = TagHeader(3, 100000, 0x80);
        Append(file, Unsynchronise(Frame(3, "APIC", ApicBody(cover))));
        cases.push_back(Same("v3_claim_past_file_end", file, cover));
        // The picture ends in FF: the writer's 00 behind it may go, the FF may not.
        cases.push_back(
            Same("v3_claim_past_file_end_no_final_00", Truncated(file, file.size() - 1), cover));
        cases.push_back(
            Same("v3_claim_past_file_end_cut", Truncated(file, file.size() - 2), std::nullopt));
    }
    {
        // Bounded by the tag: a picture that runs on into the audio is not there.
        const ByteString stored = Unsynchronise(Frame(3, "APIC", ApicBody(cover)));
        ByteString file = TagHeader(3, static_cast<std::uint32_t>(stored.size() - 5), 0x80);
        Append(file, stored);
        Append(file, MpegFrames(1));
        cases.push_back(Same("v3_picture_past_tag_end", file, std::nullopt));
    }
    {
        // The extended header is read as stored; the frames behind it decoded.
        ByteString body = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
        Append(body, Unsynchronise(Frame(3, "APIC", ApicBody(cover))));
        cases.push_back(Same("v3_extended_header", WithHeader(3, 0xC0, body), cover));
    }
    {
        // Back covers of FF 00 runs and sync bytes, long enough to be passed
        // over in counted blocks, each ending on a different byte.
        ByteString frames;
        for (std::size_t length : {9000u, 12289u, 20000u}) {
            ByteString back;
            for (std::size_t i = 0; i < length; ++i)
                back.push_back(i % 3 == 2 ? static_cast<std::uint8_t>(i) : 0xFF);
            Append(frames, Frame(3, "APIC", ApicBody(back, 4)));
        }
        Append(frames, Frame(3, "APIC", ApicBody(cover)));
        cases.push_back(
            Same("v3_long_sync_runs_skipped", WithHeader(3, 0x80, Unsynchronise(frames)), cover));
    }
    {
        const ByteString frames = Concat({Frame(3, "APIC", ApicBody(SyncPicture(50, 4), 4)),
                                          Frame(3, "APIC", ApicBody(cover, 0))});
        cases.push_back(Same("v3_back_cover_skipped_decoded",
                             WithHeader(3, 0x80, Unsynchronise(frames)), cover));
    }
    {
        // Padding behind a frame that ends in FF: the writer's 00 is no padding.
        const ByteString frames = Concat({Frame(3, "TIT2", {0, 'a', 0xFF}), ByteString(30, 0),
                                          Frame(3, "APIC", ApicBody(cover))});
        cases.push_back(
            Same("v3_padding_after_ff", WithHeader(3, 0x80, Unsynchronise(frames)), cover));
    }
    cases.push_back(Same(
        "v2_pic", WithHeader(2, 0x80, Unsynchronise(Frame(2, "PIC", PicBody(cover, 4)))), cover));
    // A version we do not know keeps its bytes as stored.
    {
        const ByteString body = PicBody(cover, 4);
        const ByteString stored = Unsynchronise(Frame(2, "PIC", body));
        const ByteString storedPicture(
            stored.begin() + 12, stored.begin() + 6 + static_cast<std::ptrdiff_t>(body.size()));
        cases.push_back(Same("v5_stored_as_is", WithHeader(5, 0x80, stored), storedPicture));
    }
    return cases;
}

ByteString Letters(std::string_view text) {
    return ByteString(text.begin(), text.end());
}

// "Cover" as UTF-16LE with its byte-order mark, and its terminator.
ByteString Utf16Cover() {
    return {0xFF, 0xFE, 'C', 0, 'o', 0, 'v', 0, 'e', 0, 'r', 0, 0, 0};
}

// UTF-16 descriptions through the small windows: every length from 0 to 33
// units puts the terminating pair at each distance from a window's edge, in
// a plain tag and in one whose FF bytes the writer followed with 00.
std::vector<ShapeCase> DescriptionCases() {
    const ByteString cover = SyncPicture(90, 7);
    std::vector<ShapeCase> cases;
    for (std::size_t units = 0; units <= 33; ++units) {
        ByteString description = {0xFF, 0xFE};
        for (std::size_t i = 0; i < units; ++i)
            Append(description, {static_cast<std::uint8_t>(i % 2 ? 0xFF : 'a' + i % 26),
                                 static_cast<std::uint8_t>(i % 3 ? 0 : 0x4E)});
        Append(description, {0, 0});
        const ByteString frame =
            Frame(3, "APIC", Concat({{1}, Letters("image/jpeg"), {0, 3}, description, cover}));
        for (const bool unsynchronised : {false, true}) {
            cases.push_back(Same((unsynchronised ? "v3_unsync_utf16_units_" : "v3_utf16_units_") +
                                     std::to_string(units),
                                 unsynchronised ? WithHeader(3, 0x80, Unsynchronise(frame))
                                                : WithHeader(3, 0, frame),
                                 cover));
        }
    }
    {
        // Decoded, FF 00 00 ends the text: the stored FF 00 00 00 holds the
        // writer's 00 first.
        const ByteString frame =
            Frame(3, "APIC",
                  Concat({{1}, Letters("image/jpeg"), {0, 3, 0xFF, 0xFE, 'A', 0xFF, 0, 0}, cover}));
        cases.push_back(Same("v3_unsync_utf16_ff_before_pair",
                             WithHeader(3, 0x80, Unsynchronise(frame)), cover));
    }
    {
        const ByteString frame =
            Frame(2, "PIC", Concat({{1}, Letters("JPG"), {3}, Utf16Cover(), cover}));
        cases.push_back(
            Same("v2_unsync_pic_utf16", WithHeader(2, 0x80, Unsynchronise(frame)), cover));
    }
    return cases;
}

std::vector<ShapeCase> FrameFlagCases() {
    const ByteString cover = PictureBytes(120, 5);
    const ByteString other = PictureBytes(40, 8);
    std::vector<ShapeCase> cases;
    {
        ByteString compressed = {0, 0, 0, 40, 0x78, 0x9C};
        Append(compressed, other);
        const ByteString frames =
            Concat({FlaggedFrame(3, "APIC", compressed, 0x80),
                    FlaggedFrame(3, "APIC", Concat({{0x81, 0, 0, 3, 0}, other}), 0x40),
                    Frame(3, "APIC", ApicBody(cover))});
        cases.push_back(
            Same("v3_compressed_encrypted_passed_over", WithHeader(3, 0, frames), cover));
    }
    {
        // Grouping (0x20): its byte reads as the encoding, and the body as no
        // picture, as it always has.
        const ByteString frames =
            Concat({FlaggedFrame(3, "APIC", Concat({{0x80}, ApicBody(other)}), 0x20),
                    Frame(3, "APIC", ApicBody(cover))});
        cases.push_back(Same("v3_grouped_reads_as_no_picture", WithHeader(3, 0, frames), cover));
    }
    return cases;
}

ByteString Syncsafe32(std::uint32_t n) {
    ByteString out;
    AppendSyncsafe(out, n);
    return out;
}

std::vector<ShapeCase> Version4Cases() {
    const ByteString cover = SyncPicture(150, 2);
    const ByteString title = Frame(4, "TIT2", TextFrameBody("Title"));
    std::vector<ShapeCase> cases;
    cases.push_back(OnlyWithSetting(
        "plain", WithHeader(4, 0, Concat({title, Frame(4, "APIC", ApicBody(cover))})), cover));
    {
        // The store shape: the tag's flag and each frame's, each with a data
        // length. FF 00 00 in the picture tells one decoding from two.
        const ByteString apic = ApicBody(cover);
        const ByteString body =
            Concat({Syncsafe32(static_cast<std::uint32_t>(apic.size())), Unsynchronise(apic)});
        const ByteString frames =
            Concat({FlaggedFrame(4, "TIT2", Concat({Syncsafe32(6), TextFrameBody("Title")}), 0x03),
                    FlaggedFrame(4, "APIC", body, 0x03)});
        cases.push_back(OnlyWithSetting("store_shape", WithHeader(4, 0x80, frames), cover));
        // The tag's flag alone: every frame is unsynchronised all the same.
        const ByteString tagOnly = Concat({title, FlaggedFrame(4, "APIC", Unsynchronise(apic), 0)});
        cases.push_back(OnlyWithSetting("tag_flag_only", WithHeader(4, 0x80, tagOnly), cover));
    }
    {
        const ByteString apic = ApicBody(cover);
        cases.push_back(OnlyWithSetting(
            "length_without_unsync",
            WithHeader(
                4, 0,
                FlaggedFrame(4, "APIC",
                             Concat({Syncsafe32(static_cast<std::uint32_t>(apic.size())), apic}),
                             0x01)),
            cover));
        cases.push_back(OnlyWithSetting(
            "grouped", WithHeader(4, 0, FlaggedFrame(4, "APIC", Concat({{0x81}, apic}), 0x40)),
            cover));
        cases.push_back(OnlyWithSetting(
            "grouped_with_length",
            WithHeader(4, 0, FlaggedFrame(4, "APIC", Concat({{0x81}, Syncsafe32(9), apic}), 0x41)),
            cover));
        cases.push_back(Same("extra_bytes_beyond_frame",
                             WithHeader(4, 0, FlaggedFrame(4, "APIC", {0x81, 0, 0}, 0x41)),
                             std::nullopt));
    }
    {
        const ByteString frames =
            Concat({FlaggedFrame(4, "APIC", Concat({Syncsafe32(50), {0, 0, 3, 0, 1, 2, 3}}), 0x09),
                    FlaggedFrame(4, "APIC", Concat({{0x81, 0, 0, 3, 0}, cover}), 0x04),
                    Frame(4, "APIC", ApicBody(PictureBytes(30, 6)))});
        cases.push_back(OnlyWithSetting("compressed_encrypted_passed_over",
                                        WithHeader(4, 0, frames), PictureBytes(30, 6)));
    }
    {
        // iTunes-style plain sizes: 200 is 00 00 00 C8, not a syncsafe value.
        ByteString plainTitle = {'T', 'I', 'T', '2', 0, 0, 0, 200, 0, 0};
        Append(plainTitle, TextFrameBody(std::string(199, 'a')));
        ByteString plainApic = {'A', 'P', 'I', 'C'};
        const ByteString apic = ApicBody(cover);
        AppendBigEndian(plainApic, static_cast<std::uint32_t>(apic.size()), 4);
        Append(plainApic, {0, 0});
        Append(plainApic, apic);
        cases.push_back(OnlyWithSetting("plain_sizes",
                                        WithHeader(4, 0, Concat({plainTitle, plainApic})), cover));
        // 256 as 00 00 01 00 reads as 128 syncsafe, which leads nowhere.
        ByteString ambiguous = {'T', 'I', 'T', '2', 0, 0, 1, 0, 0, 0};
        Append(ambiguous, TextFrameBody(std::string(255, 'b')));
        cases.push_back(OnlyWithSetting("plain_size_256",
                                        WithHeader(4, 0, Concat({ambiguous, plainApic})), cover));
        // Where syncsafe leads on, it stays syncsafe even if plain would too.
        ByteString both = Frame(4, "TIT2", TextFrameBody(std::string(127, 'c')));
        cases.push_back(OnlyWithSetting(
            "syncsafe_kept", WithHeader(4, 0, Concat({both, Frame(4, "APIC", apic)})), cover));
    }
    {
        // A size of 00 00 01 00: syncsafe 128 leads into the picture, plain
        // 256 ends on the last 10 bytes of the tag, which are padding.
        ByteString file = {'I', 'D', '3', 4,   0, 0, 0, 0, 2, 0x14,
                           'A', 'P', 'I', 'C', 0, 0, 1, 0, 0, 0};
        Append(file, Concat({{0}, Letters("image/jpeg"), {0, 3, 0}}));
        const ByteString picture(242, 0xAB);
        Append(file, picture);
        file.insert(file.end(), 10, 0);
        cases.push_back(OnlyWithSetting("plain_size_ends_on_tag_padding", file, picture));
        // Two bytes less of padding: plain 256 ends 2 bytes into the tag's
        // last 10, where no frame can start, so it does not lead on and the
        // syncsafe reading stands.
        ByteString shorter = Truncated(file, file.size() - 2);
        shorter[9] = 0x12; // a tag size of 274
        cases.push_back(OnlyWithSetting("plain_size_ends_in_tag_last_10_bytes", shorter,
                                        ByteString(128 - 14, 0xAB)));
    }
    {
        // Once an iTunes TIT2 (plain 00 00 00 C8) has shown plain sizes, the
        // APIC's are read plain too, though its syncsafe reading would also
        // lead on: 00 00 01 90 is 400 plain, 144 syncsafe, which lands on
        // zeros inside the picture.
        ByteString plainTitle = {'T', 'I', 'T', '2', 0, 0, 0, 200, 0, 0};
        Append(plainTitle, TextFrameBody(std::string(199, 'a')));
        ByteString picture = PictureBytes(386, 3);
        std::fill_n(picture.begin() + (144 - 14), 4, 0);
        ByteString plainApic = {'A', 'P', 'I', 'C', 0, 0, 0x01, 0x90, 0, 0};
        Append(plainApic, ApicBody(picture));
        cases.push_back(OnlyWithSetting("plain_sizes_kept_for_the_tag",
                                        WithHeader(4, 0, Concat({plainTitle, plainApic})),
                                        picture));
    }
    {
        ByteString body = Syncsafe32(12);
        Append(body, ByteString(8, 0));
        Append(body, Frame(4, "APIC", ApicBody(cover)));
        cases.push_back(OnlyWithSetting("extended_header", WithHeader(4, 0x40, body), cover));
    }
    for (const auto& [name, encoding, description] :
         {std::tuple{"utf16", 1, Utf16Cover()},
          std::tuple{"utf16be", 2, ByteString{0x88, 0x68, 0x7D, 0x19, 0, 0}},
          std::tuple{"utf8", 3, ByteString{0xE8, 0xA1, 0xA8, 0}}}) {
        const ByteString apic = Concat({{static_cast<std::uint8_t>(encoding)},
                                        Letters("image/jpeg"),
                                        {0, 3},
                                        description,
                                        cover});
        cases.push_back(OnlyWithSetting(name, WithHeader(4, 0, Frame(4, "APIC", apic)), cover));
        // The frame unsynchronised on its own, with its data length.
        cases.push_back(OnlyWithSetting(
            encoding == 1   ? "utf16_frame_unsynchronised"
            : encoding == 2 ? "utf16be_frame_unsynchronised"
                            : "utf8_frame_unsynchronised",
            WithHeader(4, 0,
                       FlaggedFrame(4, "APIC",
                                    Concat({Syncsafe32(static_cast<std::uint32_t>(apic.size())),
                                            Unsynchronise(apic)}),
                                    0x03)),
            cover));
    }
    cases.push_back(OnlyWithSetting(
        "v22_body",
        WithHeader(4, 0, Frame(4, "APIC", Concat({{1}, Letters("PNG"), {3}, Utf16Cover(), cover}))),
        cover));
    cases.push_back(OnlyWithSetting(
        "link_then_cover",
        WithHeader(
            4, 0,
            Concat({Frame(4, "APIC", Concat({{0}, Letters("-->"), {0, 3, 0}, Letters("a.jpg")})),
                    Frame(4, "APIC", ApicBody(cover))})),
        cover));
    cases.push_back(Same("back_cover_only", WithHeader(4, 0, Frame(4, "APIC", ApicBody(cover, 4))),
                         std::nullopt));
    return cases;
}

void ExpectCover(const ByteString& file, const WalkOptions& options,
                 const std::optional<ByteString>& expected) {
    const reference::Cover ref = reference::FindCover(file, options);
    EXPECT_EQ(ref.found, expected.has_value()) << "the reference reading disagrees";
    if (ref.found && expected) {
        EXPECT_EQ(ref.bytes, *expected) << "the reference reading disagrees";
    }

    const LocatedPicture inMemory = LocatePicture(Bytes(file), options);
    ASSERT_EQ(inMemory.status == CopyStatus::Found, expected.has_value());
    if (!expected)
        return;
    EXPECT_EQ(ByteString(inMemory.block.get(), inMemory.block.get() + inMemory.length), *expected);

    // The smallest window, where every pair straddles a read; a large one,
    // where runs are skipped in whole blocks; and the smallest growing into
    // the large one while bytes are carried over.
    struct Window {
        std::size_t start, limit, firstReadAhead;
    };
    for (const Window w :
         {Window{2 * kMaxSlice, 2 * kMaxSlice, 1}, Window{256 * 1024, 256 * 1024, 4096},
          Window{2 * kMaxSlice, 256 * 1024, 1}}) {
        SCOPED_TRACE(testing::Message() << "through a reader with a window of " << w.start
                                        << " growing to " << w.limit);
        GrowingScratch window;
        ByteSource reader = window.Source(file.size(), w.start, w.limit, kReadFromBytes,
                                          const_cast<ByteString*>(&file), w.firstReadAhead);
        const PictureLocation where = FindPicture(reader, options);
        ASSERT_EQ(where.reason, WalkEnd::Found);
        ASSERT_EQ(static_cast<std::size_t>(where.length), expected->size());
        ByteString copy(expected->size(), 0);
        ASSERT_TRUE(CopyPicture(reader, where, copy));
        EXPECT_EQ(copy, *expected);
        // The first bytes alone, as a listing reads them to name the picture.
        ByteString head(std::min<std::size_t>(12, expected->size()), 0);
        ASSERT_TRUE(CopyPicture(reader, where, head));
        EXPECT_TRUE(std::equal(head.begin(), head.end(), expected->begin()));
        EXPECT_FALSE(SourceFailed(reader));
    }
}

// Tags flagged unsynchronised whose writer stored them as they are (mutagen
// issues #210, #223 for version 4 frames): the picture whole, as stored,
// wherever the bytes up to its end show it.
std::vector<ShapeCase> FlagBeliedCases() {
    const ByteString jpeg = StoredJpeg();
    const ByteString stuffed = Stuffed();
    const ByteString title = Frame(3, "TIT2", TextFrameBody("Title"));
    std::vector<ShapeCase> cases;
    cases.push_back(Same("v3_tag_flag_over_stored_tag",
                         WithHeader(3, 0x80, Concat({title, Frame(3, "APIC", ApicBody(jpeg))})),
                         jpeg));
    cases.push_back(Same("v2_tag_flag_over_stored_tag",
                         WithHeader(2, 0x80, Frame(2, "PIC", PicBody(jpeg, 3))), jpeg));
    {
        // FF E9 in a title before the picture, which alone holds FF 00.
        const ByteString frames =
            Concat({Frame(3, "TIT2", {0, 'T', 0xFF, 0xE9}), Frame(3, "APIC", ApicBody(stuffed))});
        cases.push_back(Same("v3_tag_flag_belied_in_title", WithHeader(3, 0x80, frames), stuffed));
    }
    {
        // Decoded, the title's FF 00 shortens it, and the walk reads the
        // rest of the tag off its frames; the cover is found as stored.
        const ByteString frames =
            Concat({Frame(3, "TIT2", {0, 'T', 0xFF, 0x00, 'x'}), Frame(3, "APIC", ApicBody(jpeg))});
        cases.push_back(
            Same("v3_tag_flag_belied_behind_shifted_frame", WithHeader(3, 0x80, frames), jpeg));
    }
    {
        // Nothing up to the picture's end shows it, so the picture is
        // decoded as the flag says and, its four FF 00 pairs dropped, runs
        // on into the next frame's identifier; mutagen, reading the whole
        // tag, takes it as stored.
        const ByteString frames =
            Concat({Frame(3, "APIC", ApicBody(stuffed)), Frame(3, "TIT2", {0, 'T', 0xFF, 0xE9})});
        const reference::Data decoded = reference::Resynchronise(stuffed);
        cases.push_back(
            Same("v3_tag_flag_belied_only_behind_picture", WithHeader(3, 0x80, frames),
                 Concat({ByteString(decoded.begin(), decoded.end()), Letters("TIT2")})));
    }
    {
        // Unsynchronised, its last FF left without a 00 as the 2.3 standard
        // allows: no sign, though mutagen takes it for one.
        ByteString picture = stuffed;
        picture.push_back(0xFF);
        ByteString stored = Unsynchronise(Frame(3, "APIC", ApicBody(picture)));
        stored.pop_back();
        cases.push_back(
            Same("v3_unsynchronised_tag_ending_in_ff", WithHeader(3, 0x80, stored, 0), picture));
    }
    // The JPEG's FF E0 given its 00, as the flag says: decoded as ever.
    cases.push_back(Same("v3_unsynchronised_jpeg_kept",
                         WithHeader(3, 0x80, Unsynchronise(Frame(3, "APIC", ApicBody(jpeg)))),
                         jpeg));
    // Version 4: the frame's flag, or the tag's, over a body stored as it is.
    const ByteString apic = ApicBody(jpeg);
    const ByteString length = Syncsafe32(static_cast<std::uint32_t>(apic.size()));
    cases.push_back(OnlyWithSetting(
        "v4_frame_flag_over_stored_body",
        WithHeader(4, 0, FlaggedFrame(4, "APIC", Concat({length, apic}), 0x03)), jpeg));
    cases.push_back(OnlyWithSetting("v4_tag_flag_over_stored_body",
                                    WithHeader(4, 0x80, FlaggedFrame(4, "APIC", apic, 0)), jpeg));
    {
        // The description's byte-order mark FF FE tells it; the picture
        // alone would not.
        const ByteString body = Concat({{1}, Letters("image/jpeg"), {0, 3}, Utf16Cover(), stuffed});
        cases.push_back(OnlyWithSetting("v4_frame_flag_belied_by_byte_order_mark",
                                        WithHeader(4, 0, FlaggedFrame(4, "APIC", body, 0x02)),
                                        stuffed));
    }
    {
        ByteString picture = stuffed;
        picture.push_back(0xFF);
        ByteString body = Unsynchronise(ApicBody(picture));
        body.pop_back();
        cases.push_back(OnlyWithSetting("v4_unsynchronised_body_ending_in_ff",
                                        WithHeader(4, 0, FlaggedFrame(4, "APIC", body, 0x02)),
                                        picture));
    }
    {
        // Each frame is judged alone: a stored first body, an unsynchronised second.
        const ByteString frames =
            Concat({FlaggedFrame(4, "APIC", ApicBody(jpeg, 4), 0x02),
                    FlaggedFrame(4, "APIC", Unsynchronise(ApicBody(jpeg)), 0x02)});
        cases.push_back(
            OnlyWithSetting("v4_frames_judged_one_by_one", WithHeader(4, 0, frames), jpeg));
    }
    return cases;
}

// Compressed frames as zlib-compressing writers leave them, with their
// covers off and on by the option; version 4 covers on throughout.
struct CompressedCase {
    std::string name;
    ByteString file;
    std::optional<ByteString> off;
    std::optional<ByteString> on;
};

std::string CompressedName(const testing::TestParamInfo<CompressedCase>& info) {
    return info.param.name;
}

// ID3v2.3 section 3.3.1: the inflated size, then zlib's stream.
ByteString CompressedFrame3(const ByteString& body, std::optional<std::uint32_t> size = {},
                            std::uint8_t flags = 0x80, std::string_view id = "APIC") {
    ByteString stored;
    AppendBigEndian(stored, size.value_or(static_cast<std::uint32_t>(body.size())), 4);
    Append(stored, Compressed(body));
    return FlaggedFrame(3, id, stored, flags);
}

// ID3v2.4 structure section 4.1.2: the data length, then zlib's stream,
// unsynchronised after compression when `unsync`.
ByteString CompressedFrame4(const ByteString& body, bool unsync = false,
                            bool lengthIndicator = true) {
    ByteString stored;
    if (lengthIndicator)
        stored = Syncsafe32(static_cast<std::uint32_t>(body.size()));
    Append(stored, Compressed(body));
    return FlaggedFrame(
        4, "APIC", unsync ? Unsynchronise(stored) : stored,
        static_cast<std::uint8_t>(0x08 | (lengthIndicator ? 0x01 : 0) | (unsync ? 0x02 : 0)));
}

std::vector<CompressedCase> CompressedCases() {
    const ByteString cover = SyncPicture(900, 3);
    const ByteString plain = PictureBytes(80, 9);
    const ByteString plainFrame3 = Frame(3, "APIC", ApicBody(plain));
    const ByteString apic = ApicBody(cover);
    std::vector<CompressedCase> cases;
    cases.push_back({"v3", WithHeader(3, 0, CompressedFrame3(apic)), std::nullopt, cover});
    cases.push_back({"v3_then_plain",
                     WithHeader(3, 0, Concat({CompressedFrame3(apic), plainFrame3})), plain,
                     cover});
    // The inflated size in front says too little or too much; mutagen and
    // TagLib go by the stream.
    cases.push_back(
        {"v3_size_too_small", WithHeader(3, 0, CompressedFrame3(apic, 1)), std::nullopt, cover});
    cases.push_back({"v3_size_too_large", WithHeader(3, 0, CompressedFrame3(apic, 0x7FFFFFFF)),
                     std::nullopt, cover});
    {
        ByteString broken = CompressedFrame3(apic);
        broken[10 + 4 + 20] ^= 0x55;
        cases.push_back({"v3_corrupt_then_plain", WithHeader(3, 0, Concat({broken, plainFrame3})),
                         plain, plain});
        // A stream that the frame ends inside.
        ByteString cut = CompressedFrame3(apic);
        cut.resize(cut.size() - 40);
        PutBigEndian(cut, 4, static_cast<std::uint32_t>(cut.size() - 10), 4);
        cases.push_back(
            {"v3_cut_then_plain", WithHeader(3, 0, Concat({cut, plainFrame3})), plain, plain});
        // Bytes stored behind the stream's end are not read.
        ByteString trailing = CompressedFrame3(apic);
        Append(trailing, {1, 2, 3, 0xFF});
        PutBigEndian(trailing, 4, static_cast<std::uint32_t>(trailing.size() - 10), 4);
        cases.push_back(
            {"v3_bytes_behind_stream", WithHeader(3, 0, trailing), std::nullopt, cover});
    }
    cases.push_back({"v3_back_cover_then_plain",
                     WithHeader(3, 0, Concat({CompressedFrame3(ApicBody(cover, 4)), plainFrame3})),
                     plain, plain});
    cases.push_back({"v3_encrypted_too_then_plain",
                     WithHeader(3, 0, Concat({CompressedFrame3(apic, {}, 0xC0), plainFrame3})),
                     plain, plain});
    // The inflated body ends inside the MIME type.
    cases.push_back({"v3_fields_cut_then_plain",
                     WithHeader(3, 0, Concat({CompressedFrame3({0, 'i', 'm'}), plainFrame3})),
                     plain, plain});
    cases.push_back({"v3_empty_picture", WithHeader(3, 0, CompressedFrame3(ApicBody({}))),
                     std::nullopt, ByteString{}});
    cases.push_back({"v3_utf16_description",
                     WithHeader(3, 0,
                                CompressedFrame3(Concat(
                                    {{1}, Letters("image/png"), {0, 0}, Utf16Cover(), cover}))),
                     std::nullopt, cover});
    cases.push_back(
        {"v3_pic_nul",
         WithHeader(3, 0, CompressedFrame3(apic, {}, 0x80, std::string_view("PIC\0", 4))),
         std::nullopt, cover});
    {
        // Larger than every piece the walk inflates or reads at a time:
        // noise, then runs that compress.
        ByteString large = PictureBytes(150000, 1);
        for (std::size_t i = 0; i < large.size(); i += 3)
            large[i] = static_cast<std::uint8_t>(large[i] * 31 + i / 5);
        large.insert(large.end(), 200000, 0xFF);
        cases.push_back(
            {"v3_large", WithHeader(3, 0, CompressedFrame3(ApicBody(large))), std::nullopt, large});
    }
    // In a tag unsynchronised whole, the stored stream is decoded first.
    cases.push_back(
        {"v3_in_unsynchronised_tag",
         WithHeader(3, 0x80, Unsynchronise(Concat({plainFrame3, CompressedFrame3(apic)}))), plain,
         plain});
    cases.push_back({"v3_alone_in_unsynchronised_tag",
                     WithHeader(3, 0x80, Unsynchronise(CompressedFrame3(apic))), std::nullopt,
                     cover});
    const ByteString plainFrame4 = Frame(4, "APIC", ApicBody(plain));
    cases.push_back({"v4", WithHeader(4, 0, CompressedFrame4(apic)), std::nullopt, cover});
    cases.push_back({"v4_then_plain",
                     WithHeader(4, 0, Concat({CompressedFrame4(apic), plainFrame4})), plain,
                     cover});
    cases.push_back({"v4_frame_unsynchronised", WithHeader(4, 0, CompressedFrame4(apic, true)),
                     std::nullopt, cover});
    {
        // The tag's flag: every frame unsynchronised, after compression.
        ByteString frame = CompressedFrame4(apic);
        ByteString stored(frame.begin(), frame.begin() + 10);
        Append(stored, Unsynchronise(ByteString(frame.begin() + 10, frame.end())));
        PutBigEndian(stored, 4, EncodeSyncsafe(static_cast<std::uint32_t>(stored.size() - 10)), 4);
        cases.push_back(
            {"v4_tag_unsynchronised", WithHeader(4, 0x80, stored), std::nullopt, cover});
        // The frame's flag over a stream stored as it is.
        ByteString asIs = frame;
        asIs[9] |= 0x02;
        cases.push_back(
            {"v4_unsync_flag_over_stored_stream", WithHeader(4, 0, asIs), std::nullopt, cover});
    }
    cases.push_back({"v4_without_length_indicator",
                     WithHeader(4, 0, CompressedFrame4(apic, false, false)), std::nullopt, cover});
    {
        ByteString encrypted = CompressedFrame4(apic);
        encrypted[9] |= 0x04;
        cases.push_back({"v4_encrypted_too_then_plain",
                         WithHeader(4, 0, Concat({encrypted, plainFrame4})), plain, plain});
    }
    return cases;
}

class CompressedTest : public testing::TestWithParam<CompressedCase> {};

TEST_P(CompressedTest, InflatedOnlyWithTheOption) {
    {
        SCOPED_TRACE("compressed frames passed over");
        ExpectCover(GetParam().file, {.id3v24 = true}, GetParam().off);
    }
    {
        SCOPED_TRACE("compressed frames inflated");
        ExpectCover(GetParam().file, {.id3v24 = true, .compressedFrames = true}, GetParam().on);
    }
}

INSTANTIATE_TEST_SUITE_P(Compressed, CompressedTest, testing::ValuesIn(CompressedCases()),
                         CompressedName);

// Each frame's stored range, as the walk hands it on: a copy made from it
// alone inflates the picture.
TEST(CompressedLocation, NamesTheStoredRange) {
    const ByteString cover = SyncPicture(300, 8);
    const ByteString frame = CompressedFrame3(ApicBody(cover, 3, "image/png", "d"));
    const ByteString file = WithHeader(3, 0, Concat({Frame(3, "TIT2", TextFrameBody("T")), frame}));
    ByteSource source = BufferSource(file);
    const PictureLocation where = FindPicture(source, {.compressedFrames = true});
    ASSERT_EQ(where.reason, WalkEnd::Found);
    EXPECT_TRUE(where.compressed);
    EXPECT_EQ(where.offset, 10u + 12 + 10 + 4);
    EXPECT_EQ(where.storedLength, frame.size() - 14);
    EXPECT_EQ(where.inflatedSkip, 1u + 10 + 1 + 2);
    EXPECT_EQ(where.length, static_cast<std::int32_t>(cover.size()));
    // Only the stored range is read.
    ByteSource part = SubSource(source, 0, where.offset + where.storedLength);
    ByteString copy(cover.size());
    ASSERT_TRUE(CopyPicture(part, where, copy));
    EXPECT_EQ(copy, cover);
}

// A stream that inflates past what a picture's length can say is passed
// over once its count passes the limit; the walk goes on to the next cover.
TEST(CompressedLocation, InflationStopsAtTheLengthLimit) {
    if (sizeof(void*) < 8)
        GTEST_SKIP() << "inflating 2 GiB takes a 32-bit build too long";
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 1), Z_OK);
    ByteString stream(16 * 1024 * 1024);
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    const ByteString head = {0, 0, 3, 0};
    z.next_in = const_cast<Bytef*>(head.data());
    z.avail_in = static_cast<uInt>(head.size());
    ASSERT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
    const ByteString zeros(1 << 20, 0);
    for (std::uint64_t fed = 0; fed < (std::uint64_t{1} << 31); fed += zeros.size()) {
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(zeros.size());
        ASSERT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
    }
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    stream.resize(stream.size() - z.avail_out);
    deflateEnd(&z);

    ByteString bomb;
    AppendBigEndian(bomb, 4, 4);
    Append(bomb, stream);
    const ByteString plain = PictureBytes(64, 2);
    const ByteString file = WithHeader(
        3, 0, Concat({FlaggedFrame(3, "APIC", bomb, 0x80), Frame(3, "APIC", ApicBody(plain))}));
    const LocatedPicture got = LocatePicture(Bytes(file), {.compressedFrames = true});
    ASSERT_EQ(got.status, CopyStatus::Found);
    EXPECT_EQ(ByteString(got.block.get(), got.block.get() + got.length), plain);
}

// Every picture of a tag flagged unsynchronised and stored as it is, each
// once and whole: those before the first byte that shows it were handed on
// as the flag says, the rest as stored.
TEST(FlagBelied, EveryPictureOnce) {
    const ByteString first = PictureBytes(60, 4); // no FF 00, no false sync: either reading
    const ByteString jpeg = StoredJpeg();
    const ByteString frames =
        Concat({Frame(3, "APIC", ApicBody(first, 4)), Frame(3, "APIC", ApicBody(jpeg, 8)),
                Frame(3, "APIC", ApicBody(jpeg, 3))});
    const ByteString file = WithHeader(3, 0x80, frames);
    ByteSource source = BufferSource(file);
    std::vector<ByteString> seen;
    struct Visit {
        ByteSource* source;
        std::vector<ByteString>* seen;
    } visit{&source, &seen};
    const WalkEnd end = VisitPictureFrames(
        source, {},
        [](void* user, const PictureFrameFound& found) {
            auto& v = *static_cast<Visit*>(user);
            ByteString copy(static_cast<std::size_t>(found.where.length));
            EXPECT_TRUE(CopyPicture(*v.source, found.where, copy));
            v.seen->push_back(copy);
            return VisitNext::Every;
        },
        &visit);
    EXPECT_EQ(end, WalkEnd::NoPictureFrame);
    EXPECT_EQ(seen, (std::vector<ByteString>{first, jpeg, jpeg}));
}

class ShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTest, DeliversTheDecodedCover) {
    {
        SCOPED_TRACE("version 4 covers off");
        ExpectCover(GetParam().file, {}, GetParam().off);
    }
    {
        SCOPED_TRACE("version 4 covers on");
        ExpectCover(GetParam().file, {.id3v24 = true}, GetParam().on);
    }
}

INSTANTIATE_TEST_SUITE_P(Unsynchronised, ShapeTest, testing::ValuesIn(UnsynchronisedCases()),
                         NameOf);
INSTANTIATE_TEST_SUITE_P(Description, ShapeTest, testing::ValuesIn(DescriptionCases()), NameOf);
INSTANTIATE_TEST_SUITE_P(FrameFlags, ShapeTest, testing::ValuesIn(FrameFlagCases()), NameOf);
INSTANTIATE_TEST_SUITE_P(Version4, ShapeTest, testing::ValuesIn(Version4Cases()), NameOf);
INSTANTIATE_TEST_SUITE_P(FlagBelied, ShapeTest, testing::ValuesIn(FlagBeliedCases()), NameOf);

} // namespace

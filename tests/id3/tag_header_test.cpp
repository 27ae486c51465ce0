#include <optional>

#include <gtest/gtest.h>

#include "id3/picture_locator.h"
#include "id3/tag_layout.h"
#include "tests/id3/tag_builder.h"

namespace {

struct MagicCase {
    const char* name;
    ByteString magic;
    bool accepted;
};

class MagicTest : public testing::TestWithParam<MagicCase> {};

// The probe and the locator must agree: the probe's answer decides whether
// the locator is ever called.
TEST_P(MagicTest, ProbeAndLocatorAgree) {
    const MagicCase& c = GetParam();
    ByteString probe = c.magic;
    probe.insert(probe.end(), {0xFF, 0xEE, 0xDD, 0xCC, 0xBB}); // nonsense version, flags, size
    EXPECT_EQ(IsTagHeader(Bytes(probe)), c.accepted);

    ByteString file = WorkedExample().Data();
    std::copy(c.magic.begin(), c.magic.end(), file.begin());
    ExpectLocated(file, c.accepted ? PictureAt(50, 200) : NoPicture(WalkEnd::NotATag));
}

INSTANTIATE_TEST_SUITE_P(
    Magic, MagicTest,
    testing::Values(MagicCase{"upper", {'I', 'D', '3'}, true},
                    MagicCase{"lower", {'i', 'd', '3'}, true},
                    MagicCase{"mixed", {'i', 'D', '3'}, true},
                    MagicCase{"ID2", {'I', 'D', '2'}, false}, MagicCase{"zeros", {0, 0, 0}, false},
                    // Folding every byte, not just letters, would turn 0x13 into '3'.
                    MagicCase{"digit_folded", {'I', 'D', 0x13}, false},
                    MagicCase{"letters_swapped", {'D', 'I', '3'}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShortBufferTest, IsNotATag) {
    const ByteString two = {'I', 'D'};
    EXPECT_FALSE(IsTagHeader(Bytes(two)));
    EXPECT_FALSE(IsTagHeader(Bytes()));
    ExpectLocated(two, NoPicture(WalkEnd::NotATag));
    ExpectLocated({}, NoPicture(WalkEnd::NotATag));
}

TEST(DecodeSyncsafeTest, KeepsSevenBitsOfEachByte) {
    struct Case {
        std::uint32_t raw;
        std::uint32_t value;
    };
    const Case cases[] = {
        {0x00000201, 257},      {0x7F7F7F7F, (1u << 28) - 1},
        {0x80808081, 1},        {0xFFFFFFFF, (1u << 28) - 1},
        {0x01000000, 1u << 21}, {0x00010000, 1u << 14},
        {0x00000100, 1u << 7},  {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeSyncsafe(c.raw), c.value) << std::hex << "raw 0x" << c.raw;
}

struct WalkLimits {
    const VersionFacts* version; // the facts the version is walked by
    std::uint64_t tagSize;
    std::uint64_t walkStart;
};

struct HeaderCase {
    const char* name;
    ByteString file;
    std::optional<WalkLimits> layout;
};

class HeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, DecodesVersionSizeAndWalkStart) {
    const HeaderCase& c = GetParam();
    const auto exact = std::make_unique<std::uint8_t[]>(c.file.size());
    std::copy(c.file.begin(), c.file.end(), exact.get());
    ByteSource source = BufferSource(Bytes(exact.get(), c.file.size()));
    const auto got = DecodeTagHeader(source, {.id3v24 = true});
    ASSERT_EQ(got.has_value(), c.layout.has_value());
    if (!got)
        return;
    EXPECT_TRUE(got->version == *c.layout->version);
    EXPECT_EQ(got->tagSize, c.layout->tagSize);
    EXPECT_EQ(got->walkStart, c.layout->walkStart);
}

ByteString Header(std::initializer_list<std::uint8_t> afterMagic) {
    return TagBuilder().Text("ID3").Raw(afterMagic).Data();
}

INSTANTIATE_TEST_SUITE_P(
    Header, HeaderTest,
    testing::Values(
        HeaderCase{"v3_plain", Header({3, 0, 0, 0, 0, 2, 0x22}), WalkLimits{&kVersion3, 290, 10}},
        HeaderCase{"revision_ignored", Header({3, 0xFF, 0, 0, 0, 2, 0x22}),
                   WalkLimits{&kVersion3, 290, 10}},
        HeaderCase{"size_257", Header({2, 0, 0, 0, 0, 2, 1}), WalkLimits{&kVersion2, 257, 10}},
        HeaderCase{"size_max", Header({3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}),
                   WalkLimits{&kVersion3, (1u << 28) - 1, 10}},
        HeaderCase{"size_top_bits_dropped", Header({3, 0, 0, 0x80, 0x80, 0x80, 0x81}),
                   WalkLimits{&kVersion3, 1, 10}},
        HeaderCase{"v3_extended", Header({3, 0, 0x40, 0, 0, 1, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0}),
                   WalkLimits{&kVersion3, 128, 20}},
        HeaderCase{"v4_extended", Header({4, 0, 0x40, 0, 0, 1, 0, 0, 0, 0, 0x0C}),
                   WalkLimits{&kVersion4, 128, 22}},
        // Version 3 counts the extended size in plain bytes, version 4 in
        // syncsafe ones that include the size field.
        HeaderCase{"v3_extended_size_plain", Header({3, 0, 0x40, 0, 0, 1, 0, 0, 0, 1, 0}),
                   WalkLimits{&kVersion3, 128, 14 + 256}},
        HeaderCase{"v4_extended_size_syncsafe", Header({4, 0, 0x40, 0, 0, 1, 0, 0, 0, 1, 0}),
                   WalkLimits{&kVersion4, 128, 10 + 128}},
        HeaderCase{"v3_extended_size_does_not_wrap",
                   Header({3, 0, 0x40, 0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
                   WalkLimits{&kVersion3, 128, 14 + std::uint64_t{0xFFFFFFFF}}},
        // Flag 0x40 means compression in version 2 and nothing in unknown
        // versions; the buffer ends right after the header to show that no
        // extended size is read.
        HeaderCase{"v2_flag_40_no_extended", Header({2, 0, 0x40, 0, 0, 1, 0}),
                   WalkLimits{&kVersion2, 128, 10}},
        HeaderCase{"v5_flag_40_no_extended", Header({5, 0, 0x40, 0, 0, 1, 0}),
                   WalkLimits{&kVersion2, 128, 10}},
        HeaderCase{"v3_other_flags_no_extended", Header({3, 0, 0xBF, 0, 0, 1, 0}),
                   WalkLimits{&kVersion3, 128, 10}},
        HeaderCase{"extended_size_just_fits", Header({3, 0, 0x40, 0, 0, 1, 0, 0, 0, 0, 0}),
                   WalkLimits{&kVersion3, 128, 14}},
        // A frame's identifier where the size would be: no extended header
        // (quodlibet #126), in either version.
        HeaderCase{"v3_extended_flag_then_frame",
                   Header({3, 0, 0x40, 0, 0, 1, 0, 'T', 'I', 'T', '2'}),
                   WalkLimits{&kVersion3, 128, 10}},
        HeaderCase{"v4_extended_flag_then_frame",
                   Header({4, 0, 0x40, 0, 0, 1, 0, 'A', 'P', 'I', 'C'}),
                   WalkLimits{&kVersion4, 128, 10}},
        HeaderCase{"v3_extended_flag_then_digits",
                   Header({3, 0, 0x40, 0, 0, 1, 0, 'T', 'P', 'E', '1'}),
                   WalkLimits{&kVersion3, 128, 10}},
        // One byte that is no capital or digit makes it a size.
        HeaderCase{"v3_extended_size_one_letter_off",
                   Header({3, 0, 0x40, 0, 0, 1, 0, 'T', 'I', 'T', '-'}),
                   WalkLimits{&kVersion3, 128, 14 + std::uint64_t{0x5449542D}}},
        HeaderCase{"ends_inside_header", Header({3, 0, 0, 0, 0, 2}), std::nullopt},
        HeaderCase{"ends_inside_v3_extended_size", Header({3, 0, 0x40, 0, 0, 1, 0, 0, 0, 0}),
                   std::nullopt},
        HeaderCase{"ends_inside_v4_extended_size", Header({4, 0, 0x40, 0, 0, 1, 0, 0}),
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Version 4 with its covers off is decided in the header: not walked, and no
// extended header read, though the file ends inside its size.
TEST(TagHeader, Version4CoversOffDecidedBeforeTheWalk) {
    for (const std::uint8_t major : {2, 3, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "version " << int{major});
        const ByteString file = Header({major, 0, 0x40, 0, 0, 1, 0});
        ByteSource source = BufferSource(file);
        const auto off = DecodeTagHeader(source, {});
        ASSERT_EQ(off.has_value(), major != 3);
        EXPECT_EQ(off && off->coversOff, major == 4);
        const auto on = DecodeTagHeader(source, {.id3v24 = true});
        EXPECT_EQ(on.has_value(), major == 2 || major == 5);
    }
}

struct BoundCase {
    const char* name;
    ByteString file;
    Expected expected;
};

class WalkBoundTest : public testing::TestWithParam<BoundCase> {};

TEST_P(WalkBoundTest, ReadsFramesOnlyWhileInsideTheTag) {
    ExpectLocated(GetParam().file, GetParam().expected);
}

// A front cover right at the walk start, under a tag of the given size.
BoundCase CoverAtStart(const char* name, std::uint32_t tagSize, bool found) {
    TagBuilder tag;
    tag.Header(3, 0, tagSize).ApicFrame(3, {.pictureLength = 20});
    return {name, tag.Data(),
            found ? PictureAt(tag.pictureAt, 20) : NoPicture(WalkEnd::NoPictureFrame)};
}

// A front cover behind a version 3 extended header of 100 bytes: walk start 114.
BoundCase CoverBehindExtended(const char* name, std::uint32_t tagSize, bool found) {
    TagBuilder tag;
    tag.Header(3, 0x40, tagSize).BigEndian(100, 4).Zeros(100).ApicFrame(3, {.pictureLength = 20});
    return {name, tag.Data(),
            found ? PictureAt(tag.pictureAt, 20) : NoPicture(WalkEnd::NoPictureFrame)};
}

INSTANTIATE_TEST_SUITE_P(
    WalkBound, WalkBoundTest,
    testing::Values(CoverAtStart("tag_size_0", 0, false), CoverAtStart("tag_size_9", 9, false),
                    // The bound is on where a frame starts, not where it ends.
                    CoverAtStart("tag_size_10", 10, true),
                    CoverBehindExtended("extended_beyond_tag", 113, false),
                    CoverBehindExtended("extended_ends_at_tag_bound", 114, true),
                    BoundCase{"v3_extended_of_6",
                              [] {
                                  TagBuilder tag;
                                  tag.Header(3, 0x40, 290).BigEndian(6, 4).Zeros(6);
                                  tag.ApicFrame(3, {.type = 0});
                                  return tag.Data();
                              }(),
                              PictureAt(20 + 10 + 14, 200)},
                    BoundCase{"v2_flag_40_walks_from_10",
                              [] {
                                  TagBuilder tag;
                                  tag.Header(2, 0x40, 290).PicFrame(2, {});
                                  return tag.Data();
                              }(),
                              PictureAt(22, 200)},
                    BoundCase{"ends_inside_header", Truncated(WorkedExample().Data(), 9),
                              NoPicture(WalkEnd::HeaderCut)},
                    BoundCase{"ends_inside_extended_size",
                              TagBuilder().Header(3, 0x40, 290).Raw({0, 0}).Data(),
                              NoPicture(WalkEnd::HeaderCut)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

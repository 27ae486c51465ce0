#include "formats/asf_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/formats/container_builder.h"
#include "tests/formats/reader_tables.h"

namespace {

using namespace boxes;
using tables::Reading;
using tables::SparseFile;

const Data kJpeg = PictureBytes(40, 0xD8);
const Data kPng = PictureBytes(25, 0x89);
const Data kLarge = PictureBytes(70'000, 0x11); // over 64 KB: the metadata library's

using Shown = tables::Picture;

struct AsfCase {
    const char* name;
    Data file;
    ReaderEnd end;
    std::vector<Shown> pictures;
};

Data PictureAttribute(std::uint8_t type, const Data& picture) {
    return Attribute("WM/Picture", 1, WmPicture(type, picture));
}

std::vector<AsfCase> AsfCases() {
    const Data title = Attribute("WM/AlbumTitle", 0, Utf16("album"));
    // The picture value with a length field of its own.
    auto lengthSays = [](std::uint32_t length, const Data& picture) {
        return Cat({Data{3}, Le(length, 4), Utf16("image/jpeg"), Utf16(""), picture});
    };
    // An object header whose size says `size`.
    auto sized = [](const char* guid, std::uint64_t size, const Data& payload) {
        return Cat({Guid(guid), Le(size, 8), payload});
    };
    const Data library =
        Extension({Records(kLibraryGuid, {Record("WM/Picture", 1, WmPicture(3, kLarge))})});
    const Data value = WmPicture(3, kJpeg);
    // A description whose terminator the value's end cuts, before a name of
    // 256 bytes, whose length field starts with a zero byte.
    const Data cutDescription = Cat({Data{3}, Le(4, 4), Utf16("image/jpeg"), Data{'d', 0, 0}});
    const Data zeroFirst = Attribute(std::string(127, 'x'), 0, Utf16("v"));
    return {
        {"one front cover",
         Asf({Extended({title, PictureAttribute(3, kJpeg)})}),
         ReaderEnd::Done,
         {{3, kJpeg}}},
        {"a back cover before the front",
         Asf({Extended({PictureAttribute(4, kPng), PictureAttribute(3, kJpeg)})}),
         ReaderEnd::Done,
         {{4, kPng}, {3, kJpeg}}},
        {"the extended description's before the library's, whatever their order",
         Asf({library, Extended({PictureAttribute(0, kPng)})}),
         ReaderEnd::Done,
         {{0, kPng}, {3, kLarge}}},
        {"the metadata object's before the library's",
         Asf({Extension({Records(kLibraryGuid, {Record("WM/Picture", 1, WmPicture(3, kLarge))}),
                         Records(kMetadataGuid, {Record("WM/Picture", 1, WmPicture(4, kJpeg))})})}),
         ReaderEnd::Done,
         {{4, kJpeg}, {3, kLarge}}},
        {"a name without its terminator",
         Asf({Extended({Cat({Le(20, 2), Utf16("WM/Picture", false), Le(1, 2),
                             Le(WmPicture(3, kJpeg).size(), 2), WmPicture(3, kJpeg)})})}),
         ReaderEnd::Done,
         {{3, kJpeg}}},
        // UTF-16 names come in whole units.
        {"a name of odd length",
         Asf({Extended({Cat({Le(21, 2), Utf16("WM/Picture", false), Data{0}, Le(1, 2),
                             Le(value.size(), 2), value})})}),
         ReaderEnd::Done,
         {}},
        {"WM/Picture as a string, WM/PictureX, and picture-like names passed over",
         Asf({Extended({Attribute("WM/Picture", 0, WmPicture(3, kJpeg)),
                        Attribute("WM/PictureX", 1, WmPicture(3, kJpeg)),
                        Attribute("WM/Pictur", 1, WmPicture(3, kJpeg))})}),
         ReaderEnd::Done,
         {}},
        {"a MIME type with zero bytes inside its characters",
         Asf({Extended(
             {Attribute("WM/Picture", 1,
                        Cat({Data{3}, Le(kJpeg.size(), 4), Data{'a', 0, 0, 0x41, 0, 0x20, 0, 0},
                             Utf16("d"), kJpeg}))})}),
         ReaderEnd::Done,
         {{3, kJpeg}}},
        {"no pictures", Asf({Extended({title})}), ReaderEnd::Done, {}},
        {"no objects", Asf({}), ReaderEnd::Done, {}},
        {"not ASF", Cat({Guid(kDataGuid), Data(40, 0)}), ReaderEnd::NotThisFormat, {}},
        {"too short for a GUID", Data(10, 0x30), ReaderEnd::NotThisFormat, {}},
        {"header past the end",
         Cat({Guid(kHeaderGuid), Le(5000, 8), Le(0, 4), Data{1, 2}}),
         ReaderEnd::Cut,
         {}},
        {"header size below its own",
         Cat({Guid(kHeaderGuid), Le(29, 8), Le(0, 4), Data{1, 2}}),
         ReaderEnd::Malformed,
         {}},
        {"a count near 2^32: the pictures before stand",
         Asf({Extended({PictureAttribute(3, kJpeg)})}, 0xFFFFFFFF),
         ReaderEnd::Malformed,
         {{3, kJpeg}}},
        {"object size below its header",
         Asf({sized(kExtendedGuid, 23, {})}),
         ReaderEnd::Malformed,
         {}},
        {"object size past the header",
         Asf({sized(kExtendedGuid, 1u << 20, Le(0, 2))}),
         ReaderEnd::Malformed,
         {}},
        {"object size near 2^64",
         Asf({sized(kExtendedGuid, 0xFFFFFFFFFFFFFFF0u, Le(0, 2))}),
         ReaderEnd::Malformed,
         {}},
        {"an object too small for its count, a picture after it",
         Asf({Object(kExtendedGuid, Data{1}), Extended({PictureAttribute(3, kJpeg)})}),
         ReaderEnd::Malformed,
         {}},
        {"attribute count past the object",
         Asf({Object(kExtendedGuid, Cat({Le(2, 2), PictureAttribute(3, kJpeg)}))}),
         ReaderEnd::Malformed,
         {{3, kJpeg}}},
        {"value length past the object",
         Asf({Object(kExtendedGuid, Cat({Le(1, 2), Le(22, 2), Utf16("WM/Picture"), Le(1, 2),
                                         Le(500, 2), kJpeg}))}),
         ReaderEnd::Malformed,
         {}},
        {"a value one byte longer than its object",
         Asf({Object(kExtendedGuid, Cat({Le(1, 2), Le(22, 2), Utf16("WM/Picture"), Le(1, 2),
                                         Le(value.size() + 1, 2), value}))}),
         ReaderEnd::Malformed,
         {}},
        {"a description whose terminator the value's end cuts",
         Asf({Extended({Attribute("WM/Picture", 1, cutDescription), zeroFirst})}),
         ReaderEnd::Done,
         {}},
        {"a picture one past its value, the picture after it",
         Asf({Extended(
             {Attribute("WM/Picture", 1, lengthSays(41, kJpeg)), PictureAttribute(3, kPng)})}),
         ReaderEnd::Done,
         {{3, kPng}}},
        {"a picture length that wraps",
         Asf({Extended({Attribute("WM/Picture", 1, lengthSays(0xFFFFFFFF, kJpeg))})}),
         ReaderEnd::Done,
         {}},
        {"in the metadata library, a bad picture, then the picture after it",
         Asf({Extension({Records(kLibraryGuid, {Record("WM/Picture", 1, Data{3, 0}),
                                                Record("WM/Picture", 1, WmPicture(3, kLarge))})})}),
         ReaderEnd::Done,
         {{3, kLarge}}},
        {"a shorter picture than its value holds",
         Asf({Extended({Attribute("WM/Picture", 1, lengthSays(10, kJpeg))})}),
         ReaderEnd::Done,
         {{3, Data(kJpeg.begin(), kJpeg.begin() + 10)}}},
        {"a MIME type without its end, the picture after it",
         Asf({Extended(
             {Attribute("WM/Picture", 1, Cat({Data{3}, Le(4, 4), Utf16("image/", false)})),
              PictureAttribute(4, kJpeg)})}),
         ReaderEnd::Done,
         {{4, kJpeg}}},
        {"a 2-byte value, the picture after it",
         Asf({Extended({Attribute("WM/Picture", 1, Data{3, 0}), PictureAttribute(3, kJpeg)})}),
         ReaderEnd::Done,
         {{3, kJpeg}}},
        {"extension size past the object",
         Asf({Object(kExtensionGuid, Cat({Data(16, 0), Le(6, 2), Le(1000, 4)}))}),
         ReaderEnd::Malformed,
         {}},
        {"library record lengths past the object",
         Asf({Extension({Object(kLibraryGuid, Cat({Le(1, 2), Le(0, 4), Le(22, 2), Le(1, 2),
                                                   Le(0xFFFFFFF0u, 4), Utf16("WM/Picture")}))})}),
         ReaderEnd::Malformed,
         {}},
        {"a library record's value 8 bytes past the object",
         Asf({Extension(
             {Object(kLibraryGuid, Cat({Le(1, 2), Le(0, 4), Le(22, 2), Le(1, 2),
                                        Le(value.size() + 8, 4), Utf16("WM/Picture"), value}))})}),
         ReaderEnd::Malformed,
         {}},
        {"an extension object of size 0 would not move",
         Asf({Extension({sized(kLibraryGuid, 0, {})})}),
         ReaderEnd::Malformed,
         {}},
    };
}

TEST(AsfReader, Cases) {
    for (const AsfCase& c : AsfCases()) {
        SCOPED_TRACE(c.name);
        const Reading got = tables::ReadFile(c.file, &ReadAsfPictures);
        EXPECT_EQ(got.end, c.end);
        EXPECT_EQ(got.pictures, c.pictures);
    }
}

TEST(AsfReader, MimeType) {
    const Data file = Asf({Extended({PictureAttribute(3, kJpeg)})});
    const Reading got = tables::ReadFile(file, &ReadAsfPictures);
    ASSERT_EQ(got.items.size(), 1u);
    const Data mime = Utf16("image/jpeg", false);
    ASSERT_EQ(got.items[0].mimeLength, mime.size());
    EXPECT_EQ(
        Data(file.begin() + static_cast<std::ptrdiff_t>(got.items[0].mimeOffset),
             file.begin() + static_cast<std::ptrdiff_t>(got.items[0].mimeOffset + mime.size())),
        mime);
}

// Cut at every byte of the header: Cut or nothing, never other bytes. Past
// the header, the data object is never read: the pictures stand.
TEST(AsfReader, CutAtEveryByte) {
    const Data whole =
        Asf({Extended({PictureAttribute(4, kPng), PictureAttribute(3, kJpeg)}),
             Extension({Records(kLibraryGuid, {Record("WM/Picture", 1, WmPicture(0, kPng))})})});
    const std::uint64_t headerSize = whole.size() - 50; // the data object Asf() adds
    const std::vector<Shown> all = {{4, kPng}, {3, kJpeg}, {0, kPng}};
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE(n);
        const Reading got = tables::ReadFile(
            Data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), &ReadAsfPictures);
        if (n >= headerSize) {
            EXPECT_EQ(got.end, ReaderEnd::Done);
            EXPECT_EQ(got.pictures, all);
        } else {
            EXPECT_TRUE(got.end == ReaderEnd::Cut || got.end == ReaderEnd::NotThisFormat);
            EXPECT_TRUE(got.pictures.empty());
        }
    }
}

// A 4.5 GB data object after the header: read no further than the header.
TEST(AsfReader, ReadsOnlyTheHeader) {
    const Data header = Asf({Extended({PictureAttribute(3, kJpeg)})});
    SparseFile file{4'500'000'000, {{0, header}}};
    std::vector<std::uint8_t> scratch(4096);
    ByteSource source = ReaderSource(file.size, scratch, {&SparseFile::Read}, &file, 64);
    const Reading got = tables::ReadThrough(source, &ReadAsfPictures);
    EXPECT_EQ(got.end, ReaderEnd::Done);
    EXPECT_EQ(got.pictures, (std::vector<Shown>{{3, kJpeg}}));
    EXPECT_LT(file.bytesRead, 16u * 1024);
}

} // namespace

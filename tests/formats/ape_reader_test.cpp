// The APEv2 reader over hand-built tags: its table of cases and every cut of
// the table's whole file.
#include "formats/ape_reader.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/formats/container_builder.h"
#include "tests/formats/reader_tables.h"

namespace {

using namespace tables;

TEST(ApeReader, Table) {
    Data withId3v1 = ApeFile({ApeCover("Front", kFront)});
    Put(withId3v1, "TAG");
    withId3v1.resize(withId3v1.size() + 125, 0);
    Data keyNoZero = ApeFile({ApeItem(std::string(300, 'k'), kFront)});
    Data valueNoName = ApeFile({ApeItem("Cover Art (Front)", PictureBytes(20, 3))});
    // A JPEG's first bytes hold a zero five bytes in, which no name ends at.
    const Data jpeg =
        Concat({Data{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0}, kFront});
    const Data png =
        Concat({Data{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, kBack});
    const auto lyricsThenId3v1 = [](Data file, std::string_view digits) {
        const std::string_view block = "LYRICSBEGININD0000210LYR00005hello";
        Put(file, block);
        Put(file, digits);
        Put(file, "LYRICS200");
        Put(file, "TAG");
        file.resize(file.size() + 125, 0);
        return file;
    };
    const Data tagged = ApeFile({ApeCover("Front", kFront)});
    RunTable(
        {
            {"a front cover",
             ApeFile({ApeItem("Title", {'x'}, 0), ApeCover("Front", kFront)}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"Other before Front, kinds in any case",
             ApeFile({ApeCover("other", kBack), ApeCover("FRONT", kFront)}),
             ReaderEnd::Done,
             {{0, kBack}, {3, kFront}}},
            {"the ID3 kinds and one outside them",
             ApeFile({ApeCover("Back", kBack), ApeCover("Fish", kBack), ApeCover("Sleeve", kBack)}),
             ReaderEnd::Done,
             {{4, kBack}, {17, kBack}, {kNoPictureType, kBack}}},
            {"before an ID3v1 tag", withId3v1, ReaderEnd::Done, {{3, kFront}}},
            // APEv2: keys of 2 to 255 characters.
            {"a front cover behind a key of 255 characters",
             ApeFile({ApeItem(std::string(255, 'k'), {'x'}, 0), ApeCover("Front", kFront)}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"a text item named as a cover",
             ApeFile({ApeItem("Cover Art (Front)", kFront, 0)}),
             ReaderEnd::Done,
             {}},
            {"a value with no file name", valueNoName, ReaderEnd::Done, {}},
            {"APEv1", ApeFile({ApeCover("Front", kFront)}, 1000), ReaderEnd::Done, {}},
            {"another version",
             ApeFile({ApeCover("Front", kFront)}, 3000),
             ReaderEnd::NotThisFormat,
             {}},
            {"an item count near 2^32",
             ApeFile({ApeCover("Front", kFront)}, 2000, 0xFFFFFFFF),
             ReaderEnd::Malformed,
             {{3, kFront}}},
            {"a value size past the tag",
             ApeFile(
                 {ApeCover("Front", kFront), ApeItem("Cover Art (Back)", kBack, 2, 0xFFFFFFF0)}),
             ReaderEnd::Malformed,
             {{3, kFront}}},
            {"a tag size past the file",
             ApeFile({ApeCover("Front", kFront)}, 2000, -1, 0xFFFFFF),
             ReaderEnd::Malformed,
             {}},
            {"a tag size smaller than its footer",
             ApeFile({ApeCover("Front", kFront)}, 2000, -1, 8),
             ReaderEnd::Malformed,
             {}},
            {"a key with no end", keyNoZero, ReaderEnd::Malformed, {}},
            {"no tag", Data(200, 0), ReaderEnd::NotThisFormat, {}},
            {"a bare JPEG with no file name in front",
             ApeFile({ApeItem("Cover Art (Front)", jpeg)}),
             ReaderEnd::Done,
             {{3, jpeg}}},
            {"a bare PNG with no file name in front",
             ApeFile({ApeItem("Cover Art (Back)", png)}),
             ReaderEnd::Done,
             {{4, png}}},
            {"a file name in front of a JPEG",
             ApeFile(
                 {ApeItem("Cover Art (Front)", Concat({Data{'a', '.', 'j', 'p', 'g', 0}, jpeg}))}),
             ReaderEnd::Done,
             {{3, jpeg}}},
            {"a Lyrics3v2 block between the tag and ID3v1",
             lyricsThenId3v1(tagged, "000034"),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"a Lyrics3v2 size that is no number",
             lyricsThenId3v1(tagged, "00003x"),
             ReaderEnd::NotThisFormat,
             {}},
            {"a Lyrics3v2 size that misses the footer",
             lyricsThenId3v1(tagged, "000035"),
             ReaderEnd::NotThisFormat,
             {}},
            {"a Lyrics3v2 size past the file",
             lyricsThenId3v1(tagged, "999999"),
             ReaderEnd::NotThisFormat,
             {}},
        },
        &ReadApePictures);
}

} // namespace

// The APEv2 reader over hand-built tags: its table of cases and every cut of
// the table's whole file.
#include "formats/ape_reader.h"

#include <string>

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
        },
        &ReadApePictures);
}

} // namespace

// The FLAC reader over hand-built files: its table of cases, every cut of
// the table's whole file, and where a leading ID3v2 tag ends.
#include "formats/cover_finder.h"
#include "formats/flac_reader.h"

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "tests/formats/container_builder.h"
#include "tests/formats/reader_tables.h"

namespace {

using namespace tables;

Data Flac(std::initializer_list<Data> blocks) {
    Data out;
    Put(out, "fLaC");
    for (const Data& block : blocks)
        Put(out, block);
    return out;
}

Data Id3Tag(std::uint32_t size, std::uint8_t flags) {
    Data out;
    Put(out, "ID3");
    out.push_back(4);
    out.push_back(0);
    out.push_back(flags);
    for (int shift = 21; shift >= 0; shift -= 7)
        out.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
    out.resize(out.size() + size + ((flags & 0x10) ? 10 : 0), 0);
    return out;
}

TEST(FlacReader, Table) {
    FlacPicture front{3, "image/jpeg", "", kFront};
    FlacPicture back{4, "image/png", "the back", kBack};
    FlacPicture longer = front;
    longer.dataLength = 701;
    FlacPicture mimeLies = front;
    mimeLies.mimeLength = 0xFFFFFFFF;
    FlacPicture farType = front;
    farType.type = 0x10003;
    const Data picture = FlacBlock(6, PictureBlockBody(front), true);
    RunTable(
        {
            {"one front cover", Flac({StreamInfo(), picture}), ReaderEnd::Done, {{3, kFront}}},
            {"back then front",
             Flac({StreamInfo(), FlacBlock(6, PictureBlockBody(back)), picture}),
             ReaderEnd::Done,
             {{4, kBack}, {3, kFront}}},
            {"no picture", Flac({StreamInfo(true)}), ReaderEnd::Done, {}},
            {"a picture longer than its block",
             Flac({StreamInfo(), FlacBlock(6, PictureBlockBody(longer)), picture}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"a MIME length past 2^32 - 1 bytes",
             Flac({StreamInfo(), FlacBlock(6, PictureBlockBody(mimeLies), true)}),
             ReaderEnd::Done,
             {}},
            {"a type past the item's range",
             Flac({FlacBlock(6, PictureBlockBody(farType), true)}),
             ReaderEnd::Done,
             {{0x7FFF, kFront}}},
            {"a block longer than the file",
             Flac({StreamInfo(), FlacBlock(6, PictureBlockBody(front), true, 0xFFFFFF)}),
             ReaderEnd::Cut,
             {}},
            {"a block too short for its picture's fields",
             Flac({FlacBlock(6, Data(7, 0)), picture}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"no block marked last",
             Flac({StreamInfo(), FlacBlock(6, PictureBlockBody(front))}),
             ReaderEnd::Cut,
             {{3, kFront}}},
            {"the audio's sync code where a block should be",
             Concat({Flac({StreamInfo()}), Data{0xFF, 0xF8, 0xC9, 0x18}, Flac({picture})}),
             ReaderEnd::Malformed,
             {}},
            {"zero-length blocks",
             Flac({FlacBlock(1, {}), FlacBlock(1, {}), picture}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"not FLAC", Concat({Data{'f', 'L', 'a', 'X'}, picture}), ReaderEnd::NotThisFormat, {}},
            {"empty", {}, ReaderEnd::NotThisFormat, {}},
        },
        &ReadFlacPictures);
    RunCuts(Flac({StreamInfo(), FlacBlock(6, PictureBlockBody(back)), picture}), &ReadFlacPictures);
}

// A tag in front of "fLaC" is the cover search's to step over: the stream
// starts where the tag's header says it ends, a footer counted.
TEST(FlacReader, BehindAnId3Tag) {
    const Data picture = FlacBlock(6, PictureBlockBody({}), true);
    struct BehindCase {
        const char* name;
        Data file;
        std::optional<std::uint64_t> blocksAt; // none: walked as an MP3, no picture
    } cases[] = {
        {"a tag", Concat({Id3Tag(300, 0), Flac({picture})}), 314},
        {"a tag with a footer", Concat({Id3Tag(300, 0x10), Flac({picture})}), 324},
        {"a tag whose size lies", Concat({Id3Tag(20, 0), Data(3, 0x55), Flac({picture})}),
         std::nullopt},
        // TagLib searches for "fLaC"; padding and further tags are stepped
        // over, a few KB at most.
        {"zero padding behind the tag", Concat({Id3Tag(20, 0), Data(32, 0), Flac({picture})}), 66},
        {"a second tag behind the first", Concat({Id3Tag(20, 0), Id3Tag(40, 0), Flac({picture})}),
         84},
        {"padding past what is looked at", Concat({Id3Tag(20, 0), Data(5000, 0), Flac({picture})}),
         std::nullopt},
        {"a tag with no FLAC behind it", Id3Tag(300, 0), std::nullopt},
    };
    for (const BehindCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource source = BufferSource(c.file);
        CoverOptions options;
        options.allFormats = true;
        const CoverLocation where = FindCover(source, options);
        ASSERT_EQ(where.status == CoverStatus::Found, c.blocksAt.has_value());
        if (c.blocksAt) {
            EXPECT_EQ(where.container, ContainerKind::Flac);
            EXPECT_EQ(where.cover.item.header.offset, *c.blocksAt);
        }
    }
}

} // namespace

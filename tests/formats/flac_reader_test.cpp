// The FLAC reader over hand-built files: its table of cases, every cut of
// the table's whole file, and where a leading ID3v2 tag ends.
#include "formats/cover_finder.h"
#include "formats/flac_reader.h"

#include <cstdint>
#include <optional>
#include <string_view>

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
    const Data frontBody = PictureBlockBody(front);
    const Data backBlock = FlacBlock(6, PictureBlockBody(back));
    FlacPicture link{3, "-->", "", Data{'h', 't', 't', 'p', ':', '/', '/', 'x', '/'}};
    Data comment;
    PutLe(comment, 6, 4);
    Put(comment, "vellic");
    PutLe(comment, 2, 4);
    for (const std::string_view text : {"TITLE=song", "ARTIST=someone"}) {
        PutLe(comment, text.size(), 4);
        Put(comment, text);
    }
    Data paddings;
    for (int i = 0; i < 1022; ++i)
        Put(paddings, FlacBlock(1, {}));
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
            {"a block longer than the file, its content whole",
             Flac({StreamInfo(), FlacBlock(6, PictureBlockBody(front), true, 0xFFFFFF)}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"a block and its picture longer than the file",
             Flac({StreamInfo(), FlacBlock(6, PictureBlockBody(longer), true, 0xFFFFFF)}),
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
            {"a picture block 100 short, read by its own lengths",
             Flac({StreamInfo(), FlacBlock(6, frontBody, false, frontBody.size() - 100),
                   FlacBlock(6, PictureBlockBody(back), true)}),
             ReaderEnd::Done,
             {{3, kFront}, {4, kBack}}},
            {"the last block 100 short, the audio behind it",
             Concat({Flac({StreamInfo(), FlacBlock(6, frontBody, true, frontBody.size() - 100)}),
                     Data{0xFF, 0xF8, 0xC9, 0x18}}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"the last block 100 short, no audio where its content ends",
             Concat({Flac({StreamInfo(), FlacBlock(6, frontBody, true, frontBody.size() - 100)}),
                     Data(8, 0)}),
             ReaderEnd::Done,
             {}},
            {"a Vorbis comment 8 short, the picture behind it",
             Flac({StreamInfo(), FlacBlock(4, comment, false, comment.size() - 8), picture}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"a Vorbis comment 8 long, the picture behind it",
             Flac({StreamInfo(), FlacBlock(4, comment, false, comment.size() + 8), picture}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"a Vorbis comment whose length fits",
             Flac({StreamInfo(), FlacBlock(4, comment), picture}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"a picture whose MIME type says it is a URL",
             Flac({StreamInfo(), FlacBlock(6, PictureBlockBody(link)), picture}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"a second STREAMINFO ends the walk",
             Flac({StreamInfo(), backBlock, StreamInfo(), picture}),
             ReaderEnd::Malformed,
             {{4, kBack}}},
            {"a STREAMINFO not marked last, then zero headers",
             Flac({StreamInfo(), Data(4000, 0)}),
             ReaderEnd::Malformed,
             {}},
            {"1,022 empty PADDING blocks, then the picture",
             Concat({Flac({StreamInfo()}), paddings, picture}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"1,023 empty PADDING blocks: the picture past the bound",
             Concat({Flac({StreamInfo()}), paddings, FlacBlock(1, {}), picture}),
             ReaderEnd::Malformed,
             {}},
            {"not FLAC", Concat({Data{'f', 'L', 'a', 'X'}, picture}), ReaderEnd::NotThisFormat, {}},
            {"empty", {}, ReaderEnd::NotThisFormat, {}},
        },
        &ReadFlacPictures);
    RunCuts(Flac({StreamInfo(), FlacBlock(6, PictureBlockBody(back)), picture}), &ReadFlacPictures);
}

// A picture over 16 MiB, whose block length the 24-bit field wrapped (as
// downloaders of large scans write it), then a PNG block: both, as mutagen
// reads them.
TEST(FlacReader, PictureOver16MiB) {
    FlacPicture big{3, "image/jpeg", "", PictureBytes((16u << 20) + 4321, 5)};
    FlacPicture png{0, "image/png", "", kBack};
    const Data bigBody = PictureBlockBody(big);
    RunTable({{"a wrapped length",
               Flac({StreamInfo(), FlacBlock(6, bigBody, false, bigBody.size() & 0xFFFFFF),
                     FlacBlock(6, PictureBlockBody(png), true)}),
               ReaderEnd::Done,
               {{3, big.data}, {0, kBack}}}},
             &ReadFlacPictures);
}

// "fLaC", a STREAMINFO not marked last, then 4.5 GB of zero bytes: the walk
// ends at the second block's header, which reads as a second STREAMINFO.
TEST(FlacReader, ZeroHeadersOfAHugeFile) {
    const Data head = Flac({StreamInfo()});
    tables::SparseFile file{4'500'000'000, {{0, head}}};
    std::vector<std::uint8_t> scratch(4096);
    ByteSource source = ReaderSource(file.size, scratch, {&tables::SparseFile::Read}, &file, 64);
    std::vector<PictureItem> items;
    EXPECT_EQ(ReadFlacPictures(source, PictureWalk{&Collect, &items, {}, VisitNext::Every}),
              ReaderEnd::Malformed);
    EXPECT_TRUE(items.empty());
    EXPECT_LT(file.bytesRead, 64u * 1024);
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

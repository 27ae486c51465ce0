// The DSDIFF reader over hand-built files: its table of cases, every cut of
// a tagged file, and a tag behind sound data of 4.5 GB that is never read.
#include "formats/dsdiff_reader.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/formats/container_builder.h"
#include "tests/formats/reader_tables.h"

namespace {

using namespace tables;

// A chunk: its ID, a 64-bit big-endian size (`size` when it lies), the data
// and a pad byte after odd data.
Data Chunk(std::string_view id, const Data& data, std::optional<std::uint64_t> size = {}) {
    Data out;
    Put(out, id);
    PutBe(out, size ? *size : data.size(), 8);
    Put(out, data);
    if (data.size() % 2 != 0)
        out.push_back(0);
    return out;
}

Data Dff(const std::vector<Data>& chunks, std::int64_t formSize = -1,
         std::string_view formType = "DSD ") {
    Data body;
    Put(body, formType);
    for (const Data& chunk : chunks)
        Put(body, chunk);
    Data out;
    Put(out, "FRM8");
    PutBe(out, formSize >= 0 ? std::uint64_t(formSize) : body.size(), 8);
    Put(out, body);
    return out;
}

const Data kVersion = Chunk("FVER", Data{1, 5, 0, 0});
const Data kProperties =
    Chunk("PROP", Concat({Data{'S', 'N', 'D', ' '}, Chunk("FS  ", Data{0, 0x2B, 0x11, 0})}));
const Data kSound = Chunk("DSD ", Data(33, 0x69)); // odd: a pad byte follows
const Data kTag = Id3Tag(3, {{4, kBack}, {3, kFront}});
const std::vector<Picture> kBoth = {{4, kBack}, {3, kFront}};

TEST(DsdiffReader, Table) {
    std::vector<Data> empties(1023, Chunk("COMT", {}));
    std::vector<Data> tooMany(1024, Chunk("COMT", {}));
    empties.push_back(Chunk("ID3 ", kTag));
    tooMany.push_back(Chunk("ID3 ", kTag));
    const Data dst = Chunk("DST ", Concat({Chunk("FRTE", Data(6, 0)), Chunk("DSTF", Data(9, 1))}));
    const Data tagged = Dff({kVersion, kProperties, kSound, Chunk("ID3 ", kTag)});
    RunTable(
        {
            {"the tag after the sound data", tagged, ReaderEnd::Done, kBoth},
            {"no tag", Dff({kVersion, kProperties, kSound}), ReaderEnd::Done, {}},
            {"DST-compressed sound, then the tag",
             Dff({kVersion, kProperties, dst, Chunk("ID3 ", kTag)}), ReaderEnd::Done, kBoth},
            {"the first tag chunk of two",
             Dff({kSound, Chunk("ID3 ", Id3Tag(3, {{3, kFront}})), Chunk("ID3 ", kTag)}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"a chunk size 200 short of its tag, read by the tag's own",
             Dff({kSound, Chunk("ID3 ", kTag, kTag.size() - 200)}), ReaderEnd::Done, kBoth},
            {"a chunk size 1,000 past the end of the file",
             Dff({kSound, Chunk("ID3 ", kTag, kTag.size() + 1000)}), ReaderEnd::Done, kBoth},
            {"a form larger than the file, as a cut download's",
             Dff({kVersion, kSound, Chunk("ID3 ", kTag)}, 1 << 30), ReaderEnd::Cut, kBoth},
            {"a tag chunk past the form's own size",
             Concat({Dff({kVersion, kSound}), Chunk("ID3 ", kTag)}),
             ReaderEnd::Done,
             {}},
            {"ID3 in small letters is another chunk",
             Dff({kSound, Chunk("id3 ", kTag)}),
             ReaderEnd::Done,
             {}},
            {"a sound chunk whose size passes the end",
             Dff({Chunk("DSD ", Data(8, 0x69), 0xFFFFFFFFFFFFFFF0), Chunk("ID3 ", kTag)}),
             ReaderEnd::Cut,
             {}},
            {"a chunk size of 2^64 - 1",
             Dff({Chunk("DSD ", Data(8, 0x69), UINT64_MAX), Chunk("ID3 ", kTag)}),
             ReaderEnd::Cut,
             {}},
            {"a chunk ID that is no text ends the walk",
             Dff({Chunk("DS\x01 ", Data(4, 0)), Chunk("ID3 ", kTag)}),
             ReaderEnd::Malformed,
             {}},
            {"1,023 empty chunks, then the tag", Dff(empties), ReaderEnd::Done, kBoth},
            {"1,024 empty chunks before the tag: past the bound",
             Dff(tooMany),
             ReaderEnd::Malformed,
             {}},
            {"trailing bytes no chunk can use",
             Dff({kSound, Data{'I', 'D', '3'}}),
             ReaderEnd::Done,
             {}},
            {"a form size below its form type", Dff({}, 3), ReaderEnd::Malformed, {}},
            {"a form type other than DSD ",
             Dff({Chunk("ID3 ", kTag)}, -1, "DSDX"),
             ReaderEnd::NotThisFormat,
             {}},
            {"an IFF FORM",
             Concat({Data{'F', 'O', 'R', 'M'}, Data(8, 0), Data{'D', 'S', 'D', ' '}}),
             ReaderEnd::NotThisFormat,
             {}},
            {"shorter than the form's header",
             Data{'F', 'R', 'M', '8', 0, 0},
             ReaderEnd::NotThisFormat,
             {}},
        },
        &ReadDsdiffPictures);
}

TEST(DsdiffReader, EveryCut) {
    RunCuts(Dff({kVersion, kProperties, kSound, Chunk("ID3 ", kTag)}), &ReadDsdiffPictures);
}

// Sound data of 4.5 GB before the tag: stepped over by its size, not read.
TEST(DsdiffReader, TagAfterHugeSound) {
    constexpr std::uint64_t kSoundBytes = 4'500'000'000;
    const Data tail = Chunk("ID3 ", kTag);
    const Data sound = Chunk("DSD ", {}, kSoundBytes);
    Data head =
        Dff({kVersion, sound}, 4 + kVersion.size() + sound.size() + kSoundBytes + tail.size());
    tables::SparseFile file{head.size() + kSoundBytes + tail.size(),
                            {{0, head}, {head.size() + kSoundBytes, tail}}};
    std::vector<std::uint8_t> scratch(4096);
    ByteSource source = ReaderSource(file.size, scratch, {&tables::SparseFile::Read}, &file, 64);
    std::vector<PictureItem> items;
    EXPECT_EQ(ReadDsdiffPictures(source, PictureWalk{&Collect, &items, {}, VisitNext::Every}),
              ReaderEnd::Done);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].type, 3);
    EXPECT_GT(items[1].offset, head.size() + kSoundBytes);
    EXPECT_LT(file.bytesRead, 64u * 1024);
}

} // namespace

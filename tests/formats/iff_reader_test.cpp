#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/dsf_reader.h"
#include "formats/riff_reader.h"
#include "tests/formats/container_builder.h"
#include "tests/formats/both_readings.h"
#include "tests/formats/reader_tables.h"

namespace {

using namespace boxes;
using tables::Collect;
using tables::SparseFile;

using Finder = ReadPictures;

// The held tag's one picture (an APIC of 7 bytes, "abcdefg"): where the tag
// lies, by the frame behind its header, or nothing; the same in memory and
// through the small scratches.
std::optional<std::uint64_t> TagOf(ByteSource& source, Finder find) {
    std::vector<PictureItem> items;
    find(source, PictureWalk{&Collect, &items, {}, VisitNext::Every});
    if (items.empty())
        return std::nullopt;
    EXPECT_EQ(items.size(), 1u);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(items[0].length));
    EXPECT_TRUE(SourceCopy(source, items[0].offset, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefg");
    return items[0].header.offset - 10;
}

std::optional<std::uint64_t> Find(const Data& file, Finder find) {
    return BothReadings(file, [&](ByteSource& source) { return TagOf(source, find); });
}

const Data kTag =
    Cat({Text("ID3"), Data{3, 0, 0, 0, 0, 0, 31}, Text("APIC"), Data{0, 0, 0, 21, 0, 0}, Data{0},
         Text("image/jpeg"), Data{0, 3, 0}, Text("abcdefg")});
const Data kOddTag = Cat({kTag, Data{0}}); // 42 bytes: an odd size when cut by one
const Data kTag41(kOddTag.begin(), kOddTag.begin() + 41);

struct IffCase {
    const char* name;
    Finder find;
    Data file;
    std::optional<std::uint64_t> range;
};

Data Dsd(std::uint64_t chunkSize, std::uint64_t pointer) {
    return Cat({Text("DSD "), Le(chunkSize, 8), Le(0, 8), Le(pointer, 8)});
}

std::vector<IffCase> IffCases() {
    const Data fmt = Chunk("fmt ", Data(16, 1), false);
    const Data odd = Chunk("data", Data(7, 0x80), false); // padded to 8
    const Data wav = Form("RIFF", "WAVE", Cat({fmt, odd, Chunk("id3 ", kTag41, false)}), false);
    const std::uint64_t wavTag = 12 + fmt.size() + odd.size() + 8;
    const Data comm = Chunk("COMM", Data(18, 2), true);
    const Data ssnd = Chunk("SSND", Data(9, 0), true);
    const std::uint64_t aiffTag = 12 + comm.size() + ssnd.size() + 8;
    Data empties;
    for (int i = 0; i < 1023; ++i)
        empties = Cat({empties, Chunk("junk", {}, false)});
    const Data dsfAudio =
        Cat({Text("fmt "), Le(52, 8), Data(40, 0), Text("data"), Le(12 + 100, 8), Data(100, 0x69)});
    return {
        {"WAV: id3 after odd audio", &ReadWavePictures, wav, {wavTag}},
        {"WAV: ID3 in capitals",
         &ReadWavePictures,
         Form("RIFF", "WAVE", Cat({fmt, Chunk("ID3 ", kTag, false)}), false),
         {12 + fmt.size() + 8}},
        {"WAV: the first tag chunk of two",
         &ReadWavePictures,
         Form("RIFF", "WAVE", Cat({Chunk("id3 ", kTag, false), Chunk("ID3 ", kTag, false)}), false),
         {20}},
        {"WAV: empty chunks step on",
         &ReadWavePictures,
         Form("RIFF", "WAVE",
              Cat({Chunk("junk", {}, false), Chunk("junk", {}, false), Chunk("id3 ", kTag, false)}),
              false),
         {36}},
        {"WAV: no tag", &ReadWavePictures, Form("RIFF", "WAVE", Cat({fmt, odd}), false),
         std::nullopt},
        {"WAV: a tag chunk 1,000 past the end, its tag read by its own header",
         &ReadWavePictures,
         Cat({Form("RIFF", "WAVE", fmt, false), Text("id3 "), Le(kTag.size() + 1000, 4), kTag}),
         {12 + fmt.size() + 8}},
        {"WAV: a tag chunk short of its tag, read by its own header",
         &ReadWavePictures,
         Cat({Form("RIFF", "WAVE", fmt, false), Text("id3 "), Le(5, 4), kTag}),
         {12 + fmt.size() + 8}},
        {"WAV: the tag behind an odd LIST chunk with no pad byte",
         &ReadWavePictures,
         Form("RIFF", "WAVE",
              Cat({fmt, Text("LIST"), Le(7, 4), Text("INFOabc"), Chunk("id3 ", kTag, false)}),
              false),
         {12 + fmt.size() + 15 + 8}},
        {"WAV: an odd chunk's pad byte not zero, no chunk ID at it",
         &ReadWavePictures,
         Form("RIFF", "WAVE",
              Cat({fmt, Text("LIST"), Le(7, 4), Text("INFOabc"), Data{0x01},
                   Chunk("id3 ", kTag, false)}),
              false),
         {12 + fmt.size() + 16 + 8}},
        {"WAV: 1,023 empty chunks, then the tag",
         &ReadWavePictures,
         Form("RIFF", "WAVE", Cat({empties, Chunk("id3 ", kTag, false)}), false),
         {12 + empties.size() + 8}},
        {"WAV: 1,024 empty chunks before the tag: past the bound", &ReadWavePictures,
         Form("RIFF", "WAVE", Cat({empties, Chunk("junk", {}, false), Chunk("id3 ", kTag, false)}),
              false),
         std::nullopt},
        {"WAV: audio chunk size near 2^32", &ReadWavePictures,
         Form("RIFF", "WAVE", Cat({Text("data"), Le(0xFFFFFFFF, 4), Chunk("id3 ", kTag, false)}),
              false),
         std::nullopt},
        {"WAV: a chunk ID that is no text stops the walk", &ReadWavePictures,
         Form("RIFF", "WAVE",
              Cat({Chunk("da\x01"
                         "a",
                         Data(4, 0), false),
                   Chunk("id3 ", kTag, false)}),
              false),
         std::nullopt},
        {"WAV: a tag past the RIFF's own size",
         &ReadWavePictures,
         Cat({Form("RIFF", "WAVE", fmt, false), Chunk("id3 ", kTag, false)}),
         {12 + fmt.size() + 8}},
        {"WAV: RIFF size below its form type", &ReadWavePictures,
         Cat({Text("RIFF"), Le(3, 4), Text("WAVE")}), std::nullopt},
        {"not WAVE", &ReadWavePictures, Form("RIFF", "AVI ", Chunk("id3 ", kTag, false), false),
         std::nullopt},
        {"AIFF: ID3 after the sound",
         &ReadAiffPictures,
         Form("FORM", "AIFF", Cat({comm, ssnd, Chunk("ID3 ", kTag, true)}), true),
         {aiffTag}},
        {"AIFC: id3 in small letters",
         &ReadAiffPictures,
         Form("FORM", "AIFC", Cat({comm, ssnd, Chunk("id3 ", kTag, true)}), true),
         {aiffTag}},
        {"AIFF: sizes read big-endian", &ReadAiffPictures,
         Form("FORM", "AIFF", Cat({Chunk("COMM", Data(18, 2), false), Chunk("ID3 ", kTag, true)}),
              true),
         std::nullopt},
        {"AIFF: not AIFF", &ReadAiffPictures, Form("FORM", "8SVX", Chunk("ID3 ", kTag, true), true),
         std::nullopt},
        {"AIFF: a RIFF file", &ReadAiffPictures, wav, std::nullopt},
        {"DSF: tag after the audio",
         &ReadDsfPictures,
         Cat({Dsd(28, 28 + dsfAudio.size()), dsfAudio, kTag}),
         {28 + dsfAudio.size()}},
        {"DSF: no tag", &ReadDsfPictures, Cat({Dsd(28, 0), dsfAudio}), std::nullopt},
        {"DSF: pointer past the end", &ReadDsfPictures, Cat({Dsd(28, 1u << 20), dsfAudio}),
         std::nullopt},
        {"DSF: pointer near 2^64", &ReadDsfPictures, Cat({Dsd(28, 0xFFFFFFFFFFFFFFF0u), dsfAudio}),
         std::nullopt},
        {"DSF: pointer into the DSD chunk", &ReadDsfPictures, Cat({Dsd(28, 20), dsfAudio}),
         std::nullopt},
        {"DSF: DSD chunk of another size", &ReadDsfPictures,
         Cat({Dsd(29, 29 + dsfAudio.size()), dsfAudio, kTag}), std::nullopt},
        {"DSF: not DSF", &ReadDsfPictures,
         Cat({Text("DSD!"), Le(28, 8), Le(0, 8), Le(28, 8), kTag}), std::nullopt},
    };
}

TEST(IffReaders, Cases) {
    for (const IffCase& c : IffCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Find(c.file, c.find), c.range);
    }
}

// Cut at every byte: no tag until the tag chunk is whole, then the same range.
TEST(IffReaders, CutAtEveryByte) {
    const std::vector<std::pair<Finder, Data>> files = {
        {&ReadWavePictures,
         Form("RIFF", "WAVE",
              Cat({Chunk("fmt ", Data(16, 1), false), Chunk("data", Data(7, 0), false),
                   Chunk("id3 ", kTag, false)}),
              false)},
        {&ReadAiffPictures,
         Form("FORM", "AIFF", Cat({Chunk("COMM", Data(18, 2), true), Chunk("ID3 ", kTag, true)}),
              true)},
        {&ReadDsfPictures, Cat({Dsd(28, 40), Data(12, 0), kTag})},
    };
    for (const auto& [find, whole] : files) {
        const auto range = Find(whole, find);
        ASSERT_TRUE(range);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            SCOPED_TRACE(n);
            const auto got =
                Find(Data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), find);
            // A chunk's pad byte is no part of the tag.
            if (n >= *range + kTag.size())
                EXPECT_EQ(got, range);
            else
                EXPECT_EQ(got, std::nullopt);
        }
    }
}

// A data chunk of nearly 4 GB before the tag: stepped over, not read.
TEST(IffReaders, TagAfterHugeAudio) {
    const std::uint64_t audio = 0xF0000000;
    const Data head = Cat({Text("RIFF"), Le(4 + 8 + audio + kTag.size() + 8, 4), Text("WAVE"),
                           Text("data"), Le(audio, 4)});
    const Data tail = Chunk("id3 ", kTag, false);
    SparseFile file{head.size() + audio + tail.size(), {{0, head}, {head.size() + audio, tail}}};
    std::vector<std::uint8_t> scratch(4096);
    ByteSource source = ReaderSource(file.size, scratch, {&SparseFile::Read}, &file, 64);
    EXPECT_EQ(TagOf(source, &ReadWavePictures), head.size() + audio + 8);
    EXPECT_LT(file.bytesRead, 16u * 1024);
}

} // namespace

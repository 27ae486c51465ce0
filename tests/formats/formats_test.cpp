// The container readers over hand-built files (one table of cases per
// reader, and every cut of each table's whole file) and over the files the
// real writers made before the run, against what mutagen read from them.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/ape_reader.h"
#include "formats/cover_choice.h"
#include "formats/flac_reader.h"
#include "formats/ogg_reader.h"
#include "tests/formats/container_builder.h"

namespace {

using Reader = ReaderEnd (*)(ByteSource&, PictureVisit, void*);

struct Picture {
    std::int16_t type = kNoPictureType;
    Data bytes;
    bool operator==(const Picture&) const = default;
};

struct Reading {
    ReaderEnd end = ReaderEnd::Done;
    std::vector<PictureItem> items;
    std::vector<Picture> pictures;
};

bool Collect(void* user, const PictureItem& item) {
    static_cast<std::vector<PictureItem>*>(user)->push_back(item);
    return true;
}

std::optional<std::size_t> ReadMemory(void* user, std::uint64_t offset,
                                      std::span<std::uint8_t> into) {
    const Data& file = *static_cast<const Data*>(user);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return into.size();
}

Reading ReadThrough(ByteSource& source, Reader read) {
    Reading out;
    out.end = read(source, &Collect, &out.items);
    for (const PictureItem& item : out.items) {
        Picture picture{item.type, Data(static_cast<std::size_t>(item.length))};
        const bool copied = item.coding == PictureCoding::OggBase64
                                ? CopyOggBase64(source, item, picture.bytes)
                                : SourceCopy(source, item.offset, picture.bytes);
        EXPECT_TRUE(copied);
        out.pictures.push_back(picture);
    }
    return out;
}

// The reading over the whole buffer, checked to be the reading through a
// small scratch read on demand.
Reading ReadFile(const Data& file, Reader read) {
    ByteSource memory = BufferSource(file);
    Reading inMemory = ReadThrough(memory, read);
    std::vector<std::uint8_t> scratch(kMaxSlice + 5);
    ByteSource onDemand =
        ReaderSource(file.size(), scratch, {&ReadMemory}, const_cast<Data*>(&file), 7);
    const Reading small = ReadThrough(onDemand, read);
    EXPECT_EQ(small.end, inMemory.end);
    EXPECT_EQ(small.pictures, inMemory.pictures);
    EXPECT_EQ(small.items.size(), inMemory.items.size());
    for (std::size_t i = 0; i < std::min(small.items.size(), inMemory.items.size()); ++i) {
        EXPECT_EQ(small.items[i].offset, inMemory.items[i].offset);
        EXPECT_EQ(small.items[i].mimeOffset, inMemory.items[i].mimeOffset);
        EXPECT_EQ(small.items[i].mimeLength, inMemory.items[i].mimeLength);
    }
    return inMemory;
}

struct Case {
    const char* name;
    Data file;
    ReaderEnd end;
    std::vector<Picture> pictures;
};

void RunTable(const std::vector<Case>& cases, Reader read) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading got = ReadFile(c.file, read);
        EXPECT_EQ(got.end, c.end);
        EXPECT_EQ(got.pictures, c.pictures);
    }
}

// Every cut of `file`: no picture, or the whole file's first pictures, each
// byte for byte; never a picture made of other bytes.
void RunCuts(const Data& file, Reader read) {
    const Reading whole = ReadFile(file, read);
    ASSERT_FALSE(whole.pictures.empty());
    for (std::size_t length = 0; length < file.size(); ++length) {
        SCOPED_TRACE(length);
        const Data cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        const Reading got = ReadFile(cut, read);
        ASSERT_LE(got.pictures.size(), whole.pictures.size());
        for (std::size_t i = 0; i < got.pictures.size(); ++i)
            ASSERT_EQ(got.pictures[i], whole.pictures[i]);
        if (got.end == ReaderEnd::Done) {
            ASSERT_EQ(got.pictures.size(), whole.pictures.size());
        }
    }
}

Data Concat(std::initializer_list<Data> parts) {
    Data out;
    for (const Data& part : parts)
        Put(out, part);
    return out;
}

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

const Data kFront = PictureBytes(700, 3);
const Data kBack = PictureBytes(500, 4);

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
            {"behind an ID3v2 tag",
             Concat({Id3Tag(20, 0), Flac({StreamInfo(), picture})}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"behind an ID3v2 tag with a footer",
             Concat({Id3Tag(20, 0x10), Flac({StreamInfo(), picture})}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"an ID3v2 tag whose size lies",
             Concat({Id3Tag(20, 0), Data(3, 0), Flac({picture})}),
             ReaderEnd::NotThisFormat,
             {}},
            {"not FLAC", Concat({Data{'f', 'L', 'a', 'X'}, picture}), ReaderEnd::NotThisFormat, {}},
            {"empty", {}, ReaderEnd::NotThisFormat, {}},
        },
        &ReadFlacPictures);
    RunCuts(Concat({Id3Tag(12, 0),
                    Flac({StreamInfo(), FlacBlock(6, PictureBlockBody(back)), picture})}),
            &ReadFlacPictures);
}

TEST(FlacReader, LeadingId3TagRange) {
    const Data picture = FlacBlock(6, PictureBlockBody({}), true);
    struct RangeCase {
        const char* name;
        Data file;
        std::optional<std::uint64_t> size;
    } cases[] = {
        {"none", Flac({picture}), std::nullopt},
        {"a tag", Concat({Id3Tag(300, 0), Flac({picture})}), 310},
        {"a tag with a footer", Concat({Id3Tag(300, 0x10), Flac({picture})}), 320},
        {"a tag with no FLAC behind it", Id3Tag(300, 0), std::nullopt},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource source = BufferSource(c.file);
        const auto range = FindFlacId3Tag(source);
        ASSERT_EQ(range.has_value(), c.size.has_value());
        if (range) {
            EXPECT_EQ(range->offset, 0u);
            EXPECT_EQ(range->size, *c.size);
        }
    }
}

Data Ogg(const std::vector<std::string>& comments, bool opus = false, std::size_t perPage = 255) {
    return OggFile(Paginate({IdPacket(opus), CommentPacket(comments, opus)}, perPage));
}

TEST(OggReader, Table) {
    FlacPicture front{3, "image/jpeg", "", kFront};
    FlacPicture back{4, "image/png", "the back", kBack};
    FlacPicture longer = front;
    longer.dataLength = 701;
    const std::string frontComment = BlockPictureComment(front);
    std::string foreign = frontComment;
    foreign[30] = '*';
    std::string badPadding = BlockPictureComment(back);
    badPadding.back() = 'A';
    badPadding += "===";
    std::string unpadded = frontComment;
    while (unpadded.back() == '=')
        unpadded.pop_back();
    const std::string legacy = "COVERART=" + Base64(kBack);

    std::vector<OggPage> outOfSequence = Paginate({IdPacket(), CommentPacket({frontComment})}, 1);
    outOfSequence[2].sequence = 7;
    std::vector<OggPage> notContinued = Paginate({IdPacket(), CommentPacket({frontComment})}, 1);
    notContinued[2].flags = 0;
    std::vector<OggPage> interleaved = Paginate({IdPacket(), CommentPacket({frontComment})}, 1);
    interleaved.insert(interleaved.begin() + 2, OggPage{0, 0x777, 0, {3}, {1, 2, 3}});
    Data lacingPast = Ogg({frontComment});
    lacingPast.resize(lacingPast.size() - 1);
    Data countHuge =
        OggFile(Paginate({IdPacket(), CommentPacket({frontComment}, false, 0xFFFFFFFF)}));
    Data commentHuge = IdPacket();
    Data lyingComment = CommentPacket({frontComment, "TITLE=x"});
    lyingComment[lyingComment.size() - 11] = 0xFF; // the second comment's length
    RunTable(
        {
            {"Vorbis, one front cover",
             Ogg({"TITLE=x", frontComment}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"Opus, back then front, across pages of 3 segments",
             Ogg({BlockPictureComment(back), frontComment}, true, 3),
             ReaderEnd::Done,
             {{4, kBack}, {3, kFront}}},
            {"field names in any case",
             Ogg({BlockPictureComment(front, "metadata_block_Picture=")}),
             ReaderEnd::Done,
             {{3, kFront}}},
            {"COVERART before a block",
             Ogg({"COVERARTMIME=image/png", legacy, frontComment}),
             ReaderEnd::Done,
             {{kNoPictureType, kBack}, {3, kFront}}},
            {"a foreign character", Ogg({foreign}), ReaderEnd::Done, {}},
            {"three padding characters", Ogg({badPadding}), ReaderEnd::Done, {}},
            {"no padding", Ogg({unpadded, legacy}), ReaderEnd::Done, {{kNoPictureType, kBack}}},
            {"a picture longer than its block",
             Ogg({BlockPictureComment(longer)}),
             ReaderEnd::Done,
             {}},
            {"no picture", Ogg({"TITLE=x"}, true), ReaderEnd::Done, {}},
            {"pages out of sequence", OggFile(outOfSequence), ReaderEnd::Malformed, {}},
            {"a continued page not marked so", OggFile(notContinued), ReaderEnd::Malformed, {}},
            {"another stream's page between", OggFile(interleaved), ReaderEnd::Done, {{3, kFront}}},
            {"lacing past the end", lacingPast, ReaderEnd::Cut, {}},
            {"a comment count near 2^32", countHuge, ReaderEnd::Malformed, {{3, kFront}}},
            {"a comment longer than the packet",
             OggFile(Paginate({IdPacket(), lyingComment})),
             ReaderEnd::Malformed,
             {{3, kFront}}},
            {"not Vorbis or Opus",
             OggFile(Paginate({Data(30, 'x'), CommentPacket({frontComment})})),
             ReaderEnd::NotThisFormat,
             {}},
            {"not Ogg", Data(64, 'O'), ReaderEnd::NotThisFormat, {}},
        },
        &ReadOggPictures);
    (void)commentHuge;
    RunCuts(Ogg({BlockPictureComment(back), legacy}, false, 2), &ReadOggPictures);
}

TEST(OggReader, CoverOverManyPages) {
    // Over 1 MB of picture: base64 across some 5,000 pages of 255 bytes.
    FlacPicture big{3, "image/png", "", PictureBytes(1100000, 9)};
    const Data file = Ogg({BlockPictureComment(big)}, true, 1);
    const Reading got = ReadFile(file, &ReadOggPictures);
    ASSERT_EQ(got.pictures.size(), 1u);
    EXPECT_EQ(got.pictures[0].bytes, big.data);
    EXPECT_EQ(got.items[0].storedLength, BlockPictureComment(big).size() - 23);
}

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

TEST(CoverChoice, Rules) {
    struct RuleCase {
        const char* name;
        CoverRule rule;
        std::vector<std::int16_t> types;
        std::optional<std::size_t> cover;
    } cases[] = {
        {"first of 0 or 3", CoverRule::FrontOrOther, {4, 0, 3}, 1},
        {"none of 0 or 3", CoverRule::FrontOrOther, {4, 5}, std::nullopt},
        {"MP4: the first", CoverRule::FirstItem, {kNoPictureType, kNoPictureType}, 0},
        {"APEv2: Front after Other", CoverRule::FrontThenOther, {4, 0, 3}, 2},
        {"APEv2: Other alone", CoverRule::FrontThenOther, {4, 0}, 1},
        {"APEv2: a kind outside the list",
         CoverRule::FrontThenOther,
         {kNoPictureType},
         std::nullopt},
        {"Ogg: COVERART after a block",
         CoverRule::FrontOrOtherThenLegacy,
         {kNoPictureType, 4, 0},
         2},
        {"Ogg: COVERART when no block fits",
         CoverRule::FrontOrOtherThenLegacy,
         {4, kNoPictureType, kNoPictureType},
         1},
        {"nothing", CoverRule::FirstItem, {}, std::nullopt},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PictureItem> items;
        CoverPick pick;
        pick.rule = c.rule;
        for (std::size_t i = 0; i < c.types.size(); ++i) {
            PictureItem item;
            item.type = c.types[i];
            item.offset = i;
            items.push_back(item);
            VisitForCover(&pick, item);
        }
        EXPECT_EQ(ChooseCover(c.rule, items), c.cover);
        ASSERT_EQ(pick.cover.has_value(), c.cover.has_value());
        if (c.cover) {
            EXPECT_EQ(pick.cover->offset, *c.cover);
        }
    }
}

Data ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Data(std::istreambuf_iterator<char>(in), {});
}

// The files tests/formats/make_format_files.py wrote, in the folder the
// environment names; each file's pictures, in order, as mutagen read them.
TEST(RealWriters, PicturesAsMutagenReadsThem) {
    const char* folder = std::getenv("VELLIC_FORMAT_FILES");
    if (!folder)
        GTEST_SKIP() << "VELLIC_FORMAT_FILES is not set: the files are made by the "
                        "formats_real_writers test";
    std::ifstream manifest(std::string(folder) + "/expected.txt");
    ASSERT_TRUE(manifest.good());
    struct Expected {
        std::string name, kind;
        long cover = -1;
        std::vector<Picture> pictures;
    };
    std::vector<Expected> files;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "file") {
            files.emplace_back();
            words >> files.back().name >> files.back().kind >> files.back().cover;
        } else if (what == "picture") {
            int type = 0;
            std::string picture;
            words >> type >> picture;
            files.back().pictures.push_back(
                {static_cast<std::int16_t>(type), ReadWhole(std::string(folder) + "/" + picture)});
        }
    }
    EXPECT_FALSE(files.empty());
    for (const Expected& f : files) {
        // The other containers' files have tests of their own.
        if (f.kind != "flac" && f.kind != "ogg" && f.kind != "ape")
            continue;
        SCOPED_TRACE(f.name);
        const Reader read = f.kind == "flac"  ? &ReadFlacPictures
                            : f.kind == "ogg" ? &ReadOggPictures
                                              : &ReadApePictures;
        const CoverRule rule = f.kind == "flac"  ? CoverRule::FrontOrOther
                               : f.kind == "ogg" ? CoverRule::FrontOrOtherThenLegacy
                                                 : CoverRule::FrontThenOther;
        const Reading got = ReadFile(ReadWhole(std::string(folder) + "/" + f.name), read);
        // WavPack's encoder writes no APEv2 tag at all into a file without tags.
        const bool untagged = f.kind == "ape" && f.pictures.empty();
        EXPECT_EQ(got.end, untagged ? ReaderEnd::NotThisFormat : ReaderEnd::Done);
        EXPECT_EQ(got.pictures, f.pictures);
        const auto cover = ChooseCover(rule, got.items);
        EXPECT_EQ(cover ? static_cast<long>(*cover) : -1L, f.cover);
    }
}

} // namespace

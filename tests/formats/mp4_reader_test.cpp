#include "formats/mp4_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/formats/container_builder.h"
#include "tests/formats/reader_tables.h"

namespace {

using namespace boxes;
using tables::BytesOf;
using tables::Collect;
using tables::Reading;
using tables::SparseFile;

struct Mp4Case {
    const char* name;
    Data file;
    ReaderEnd end;
    std::vector<Data> pictures;
};

const Data kJpeg = PictureBytes(40, 0xD8);
const Data kPng = PictureBytes(25, 0x89);

std::vector<Mp4Case> Mp4Cases() {
    const Data hdlr = Atom("hdlr", Cat({Be(0, 8), Text("mdirappl"), Data(9, 0)}));
    const Data mdat = Atom("mdat", Data(100, 0xFF));
    // ftyp, moov/udta/meta/ilst around the given ilst children.
    auto withIlst = [&](const Data& children) {
        return Cat({Ftyp(), Atom("moov", Atom("udta", Meta(children)))});
    };
    return {
        {"one JPEG", Mp4(CoverData(kJpeg)), ReaderEnd::Done, {kJpeg}},
        {"two pictures in order, a PNG typed as JPEG",
         Mp4(Cat({CoverData(kJpeg), CoverData(kPng, 13)})),
         ReaderEnd::Done,
         {kJpeg, kPng}},
        {"QuickTime meta without version and flags",
         Mp4(CoverData(kJpeg), false),
         ReaderEnd::Done,
         {kJpeg}},
        // Eight bytes are enough to tell the two: an hdlr at the start, here
        // of a size too small for its header.
        {"a meta of 8 bytes, QuickTime's",
         Cat({Ftyp(), Atom("moov", Atom("udta", Atom("meta", Cat({Be(4, 4), Text("hdlr")}))))}),
         ReaderEnd::Malformed,
         {}},
        {"moov after mdat",
         Cat({Ftyp(), mdat, Atom("moov", Atom("udta", Meta(Atom("covr", CoverData(kJpeg)))))}),
         ReaderEnd::Done,
         {kJpeg}},
        {"moov before mdat, and a second moov passed over",
         Cat({Mp4(CoverData(kJpeg)), mdat,
              Atom("moov", Atom("udta", Meta(Atom("covr", CoverData(kPng)))))}),
         ReaderEnd::Done,
         {kJpeg}},
        {"64-bit sizes on every atom",
         Cat({Ftyp(),
              Atom64(
                  "moov",
                  Atom64("udta",
                         Atom64("meta",
                                Cat({Be(0, 4), hdlr,
                                     Atom64("ilst",
                                            Atom64("covr", Atom64("data", Cat({Be(13, 4), Be(0, 4),
                                                                               kJpeg}))))}))))}),
         ReaderEnd::Done,
         {kJpeg}},
        {"size 0: data to the end of covr",
         Mp4(AtomSized(0, "data", Cat({Be(14, 4), Be(0, 4), kPng}))),
         ReaderEnd::Done,
         {kPng}},
        {"name atom in covr passed over",
         Mp4(Cat({Atom("name", Text("x")), CoverData(kJpeg)})),
         ReaderEnd::Done,
         {kJpeg}},
        {"an empty picture", Mp4(CoverData({})), ReaderEnd::Done, {Data{}}},
        {"other ilst items before covr, a second covr after",
         withIlst(Cat({Atom("\xA9nam", Atom("data", Cat({Be(1, 4), Be(0, 4), Text("t")}))),
                       Atom("covr", CoverData(kJpeg)), Atom("covr", CoverData(kPng))})),
         ReaderEnd::Done,
         {kJpeg, kPng}},
        {"no covr", withIlst(Atom("\xA9nam", Text("abc"))), ReaderEnd::Done, {}},
        {"no udta", Cat({Ftyp(), Atom("moov", Atom("trak", Data(8, 0)))}), ReaderEnd::Done, {}},
        {"moov nested in itself, no udta",
         Cat({Ftyp(),
              Atom(
                  "moov",
                  Atom("moov", Atom("moov", Atom("udta", Meta(Atom("covr", CoverData(kJpeg)))))))}),
         ReaderEnd::Done,
         {}},
        {"no moov", Cat({Ftyp(), mdat}), ReaderEnd::Done, {}},
        {"not ftyp first", Cat({mdat, Mp4(CoverData(kJpeg))}), ReaderEnd::NotThisFormat, {}},
        {"too short for an atom", Data{0, 0, 0, 8, 'f', 't'}, ReaderEnd::NotThisFormat, {}},
        {"data too small for type and locale", Mp4(Atom("data", Be(13, 4))), ReaderEnd::Done, {}},
        {"a 12-byte data atom first, the pictures after it",
         Mp4(Cat({Atom("data", Be(13, 4)), CoverData(kJpeg), CoverData(kPng)})),
         ReaderEnd::Done,
         {kJpeg, kPng}},
        {"a free atom before ftyp",
         Cat({Atom("free", Data(20, 0)), Mp4(CoverData(kJpeg))}),
         ReaderEnd::Done,
         {kJpeg}},
        {"skip and wide atoms before ftyp",
         Cat({Atom("skip", {}), Atom("wide", {}), Mp4(CoverData(kJpeg))}),
         ReaderEnd::Done,
         {kJpeg}},
        {"free space with no ftyp behind it",
         Cat({Atom("free", {}), mdat}),
         ReaderEnd::NotThisFormat,
         {}},
        {"a free atom past the end",
         AtomSized(100, "free", Data(20, 0)),
         ReaderEnd::NotThisFormat,
         {}},
        {"eight free atoms before ftyp: past the bound",
         Cat({Atom("free", {}), Atom("free", {}), Atom("free", {}), Atom("free", {}),
              Atom("free", {}), Atom("free", {}), Atom("free", {}), Atom("free", {}),
              Mp4(CoverData(kJpeg))}),
         ReaderEnd::NotThisFormat,
         {}},
        {"data larger than covr",
         Mp4(AtomSized(200, "data", Cat({Be(13, 4), Be(0, 4), kJpeg}))),
         ReaderEnd::Malformed,
         {}},
        {"the second picture's size lies: the first stands",
         Mp4(Cat({CoverData(kJpeg), AtomSized(0xFFFFFFF0u, "data", Be(0, 8))})),
         ReaderEnd::Malformed,
         {kJpeg}},
        {"size 4 would not move",
         withIlst(Cat({AtomSized(4, "free", {}), Atom("covr", CoverData(kJpeg))})),
         ReaderEnd::Malformed,
         {}},
        {"64-bit size below 16",
         Cat({Ftyp(), Be(1, 4), Text("moov"), Be(8, 8)}),
         ReaderEnd::Malformed,
         {}},
        {"64-bit size near 2^64",
         Cat({Ftyp(), Be(1, 4), Text("mdat"), Be(0xFFFFFFFFFFFFFFF0u, 8)}),
         ReaderEnd::Cut,
         {}},
        {"meta too short for version and flags",
         Cat({Ftyp(), Atom("moov", Atom("udta", Atom("meta", Data{0, 0})))}),
         ReaderEnd::Malformed,
         {}},
        {"mdat past the end before moov",
         Cat({Ftyp(), AtomSized(1000, "mdat", Data(10, 0))}),
         ReaderEnd::Cut,
         {}},
        {"trailing bytes after moov",
         Cat({Mp4(CoverData(kJpeg)), Data{0, 0, 0}}),
         ReaderEnd::Done,
         {kJpeg}},
    };
}

TEST(Mp4Reader, Cases) {
    for (const Mp4Case& c : Mp4Cases()) {
        SCOPED_TRACE(c.name);
        const Reading got = tables::ReadFile(c.file, &ReadMp4Pictures);
        EXPECT_EQ(got.end, c.end);
        EXPECT_EQ(BytesOf(got), c.pictures);
        for (const PictureItem& item : got.items)
            EXPECT_EQ(item.type, kNoPictureType);
    }
}

// Cut at every byte, moov last: no other bytes than the whole file's pictures,
// a prefix of them, and Cut until the file is whole.
TEST(Mp4Reader, CutAtEveryByte) {
    const Data head = Cat({Ftyp(), Atom("mdat", Data(30, 0xFF))});
    const Data whole = Cat(
        {head,
         Atom("moov", Atom("udta", Meta(Atom("covr", Cat({CoverData(kJpeg), CoverData(kPng)})))))});
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        const Reading got = tables::ReadFile(
            Data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), &ReadMp4Pictures);
        // Cut at an atom's end, the file reads as one without moov.
        const std::size_t ftypEnd = Ftyp().size();
        const bool atomEnd =
            (n >= ftypEnd && n < ftypEnd + 8) || (n >= head.size() && n < head.size() + 8);
        EXPECT_TRUE(got.end == ReaderEnd::Cut || got.end == ReaderEnd::NotThisFormat ||
                    (atomEnd && got.end == ReaderEnd::Done));
        EXPECT_TRUE(got.pictures.empty());
    }
    EXPECT_EQ(BytesOf(tables::ReadFile(whole, &ReadMp4Pictures)), (std::vector<Data>{kJpeg, kPng}));
}

TEST(Mp4Reader, VisitorStops) {
    const Data file = Mp4(Cat({CoverData(kJpeg), CoverData(kPng)}));
    ByteSource source = BufferSource(file);
    int seen = 0;
    const auto once = [](void* user, const PictureItem&) {
        ++*static_cast<int*>(user);
        return VisitNext::Stop;
    };
    EXPECT_EQ(ReadMp4Pictures(source, PictureWalk{once, &seen, {}, VisitNext::Every}),
              ReaderEnd::Done);
    EXPECT_EQ(seen, 1);
}

// moov after a 4.5 GB mdat with a 64-bit size: the walk seeks over it and
// reads the atoms' headers, not the audio.
TEST(Mp4Reader, MoovAfterHugeMdat) {
    const std::uint64_t mdatSize = 4'500'000'000;
    const Data head = Cat({Ftyp(), Be(1, 4), Text("mdat"), Be(mdatSize, 8)});
    const Data moov = Atom("moov", Atom("udta", Meta(Atom("covr", CoverData(kJpeg)))));
    SparseFile file{head.size() + mdatSize - 16 + moov.size(),
                    {{0, head}, {head.size() + mdatSize - 16, moov}}};
    std::vector<std::uint8_t> scratch(4096);
    ByteSource source = ReaderSource(file.size, scratch, {&SparseFile::Read}, &file, 64);
    const Reading got = tables::ReadThrough(source, &ReadMp4Pictures);
    EXPECT_EQ(got.end, ReaderEnd::Done);
    EXPECT_EQ(BytesOf(got), std::vector<Data>{kJpeg});
    EXPECT_LT(file.bytesRead, 64u * 1024);
}

TEST(Mp4Reader, ReadFailure) {
    const Data file = Mp4(CoverData(kJpeg));
    struct Failing {
        static std::optional<std::size_t> Read(void*, std::uint64_t, std::span<std::uint8_t>) {
            return std::nullopt;
        }
    };
    std::vector<std::uint8_t> scratch(64);
    ByteSource source = ReaderSource(file.size(), scratch, {&Failing::Read}, nullptr, 16);
    std::vector<PictureItem> items;
    EXPECT_EQ(ReadMp4Pictures(source, PictureWalk{&Collect, &items, {}, VisitNext::Every}),
              ReaderEnd::ReadFailed);
    EXPECT_TRUE(items.empty());
}

} // namespace

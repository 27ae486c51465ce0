// The files tests/formats/make_format_files.py wrote with the real writers, in
// the folder the environment names: each FLAC's, Ogg's, APEv2 file's, M4A's
// and WMA's pictures, in order, as mutagen read them (exiftool for Ogg FLAC);
// each WAV's, AIFF's, DSF's and DSDIFF's tag where mutagen found it, and
// id3's walk over just that range finding mutagen's cover; and the Monkey's
// Audio, Musepack, TAK, OptimFROG, TrueAudio and raw AAC files through the
// whole cover search, an ID3v2 tag in front of the stream included.
#include <gtest/gtest.h>

#include "formats/cover_finder.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/ape_reader.h"
#include "formats/asf_reader.h"
#include "formats/cover_choice.h"
#include "formats/dsdiff_reader.h"
#include "formats/dsf_reader.h"
#include "formats/flac_reader.h"
#include "formats/mp4_reader.h"
#include "formats/ogg_reader.h"
#include "formats/riff_reader.h"
#include "id3/picture_locator.h"
#include "tests/formats/both_readings.h"
#include "tests/formats/reader_tables.h"
#include "tests/formats/writer_files.h"

namespace {

using namespace writer_files;

// Each FLAC's, Ogg's and APEv2 file's pictures, in order, and the cover its
// container's rule chooses.
TEST(RealWriters, PicturesAsMutagenReadsThem) {
    if (!Folder())
        GTEST_SKIP() << kNoFolder;
    const std::vector<WriterFile> files = Manifest(Folder());
    EXPECT_FALSE(files.empty());
    for (const WriterFile& f : files) {
        // The other containers' files have tests of their own.
        if (f.kind != "flac" && f.kind != "ogg" && f.kind != "ape")
            continue;
        SCOPED_TRACE(f.name);
        const tables::Reader read = f.kind == "flac"  ? &ReadFlacPictures
                                    : f.kind == "ogg" ? &ReadOggPictures
                                                      : &ReadApePictures;
        const CoverRule rule = f.kind == "flac"  ? CoverRule::FrontOrOther
                               : f.kind == "ogg" ? CoverRule::FrontOrOtherThenLegacy
                                                 : CoverRule::FrontThenOther;
        Data file = ReadWhole(std::string(Folder()) + "/" + f.name);
        // A tag in front of "fLaC" is the cover search's to step over; the
        // reader reads the stream behind it.
        if (f.kind == "flac" && file.size() > 10 &&
            std::equal(file.begin(), file.begin() + 3, "ID3")) {
            const std::size_t tag = 10 + ((file[6] & 0x7Fu) << 21 | (file[7] & 0x7Fu) << 14 |
                                          (file[8] & 0x7Fu) << 7 | (file[9] & 0x7Fu));
            file.erase(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(tag));
        }
        const tables::Reading got = tables::ReadFile(file, read);
        // WavPack's encoder writes no APEv2 tag at all into a file without tags.
        const bool untagged = f.kind == "ape" && f.pictures.empty();
        EXPECT_EQ(got.end, untagged ? ReaderEnd::NotThisFormat : ReaderEnd::Done);
        std::vector<tables::Picture> expected;
        for (const auto& [type, bytes] : f.pictures)
            expected.push_back({type, bytes});
        EXPECT_EQ(got.pictures, expected);
        EXPECT_EQ(tables::CoverIndex(rule, got.items), f.cover);
    }
}

TEST(RealWriters, Mp4AndAsfPicturesAsMutagenReadsThem) {
    if (!Folder())
        GTEST_SKIP() << kNoFolder;
    int seen = 0;
    for (const WriterFile& f : Manifest(Folder())) {
        if (f.kind != "mp4" && f.kind != "asf")
            continue;
        SCOPED_TRACE(f.name);
        ++seen;
        const tables::Reading got =
            tables::ReadFile(ReadWhole(std::string(Folder()) + "/" + f.name),
                             f.kind == "mp4" ? &ReadMp4Pictures : &ReadAsfPictures);
        EXPECT_EQ(got.end, ReaderEnd::Done);
        std::vector<std::pair<std::int16_t, Data>> pictures;
        for (const tables::Picture& picture : got.pictures)
            pictures.emplace_back(picture.type, picture.bytes);
        EXPECT_EQ(pictures, f.pictures);
    }
    EXPECT_GE(seen, 8);
}

TEST(RealWriters, Id3TagsWhereMutagenFindsThem) {
    if (!Folder())
        GTEST_SKIP() << kNoFolder;
    int seen = 0;
    for (const WriterFile& f : Manifest(Folder())) {
        if (f.kind != "wav" && f.kind != "aiff" && f.kind != "dsf" && f.kind != "dff")
            continue;
        SCOPED_TRACE(f.name);
        ++seen;
        const Data file = ReadWhole(std::string(Folder()) + "/" + f.name);
        ByteSource source = BufferSource(file);
        std::vector<PictureItem> items;
        const PictureWalk walk{&tables::Collect, &items, {}, VisitNext::Every};
        const ReaderEnd end = f.kind == "wav"    ? ReadWavePictures(source, walk)
                              : f.kind == "aiff" ? ReadAiffPictures(source, walk)
                              : f.kind == "dsf"  ? ReadDsfPictures(source, walk)
                                                 : ReadDsdiffPictures(source, walk);
        EXPECT_EQ(end, ReaderEnd::Done);
        // The tags of these files are read whatever their version: the cover
        // is the first frame the walk takes for one.
        const auto cover = std::find_if(items.begin(), items.end(),
                                        [](const PictureItem& item) { return item.coverRank > 0; });
        ASSERT_EQ(cover != items.end(), f.cover >= 0);
        if (cover == items.end())
            continue;
        EXPECT_GE(cover->header.offset, static_cast<std::uint64_t>(f.tag));
        Data picture(static_cast<std::size_t>(cover->length));
        ASSERT_TRUE(CopyFoundPicture(source, {*cover, {0, file.size()}}, picture));
        EXPECT_EQ(picture, f.pictures[static_cast<std::size_t>(f.cover)].second);
    }
    EXPECT_GE(seen, 8);
}

// What the search made of a file: the row it walked, the cover, and every
// picture as the listing orders them, each with its type.
struct Searched {
    ContainerKind container = ContainerKind::Unknown;
    CoverStatus status = CoverStatus::NoPicture;
    Data cover;
    std::vector<std::pair<std::int16_t, Data>> every;
    bool operator==(const Searched&) const = default;
};

// Sizes, not the megabytes of a failure's pictures.
void PrintTo(const Searched& s, std::ostream* out) {
    *out << "row " << static_cast<int>(s.container) << ", status " << static_cast<int>(s.status)
         << ", cover of " << s.cover.size() << " bytes, entries";
    for (const auto& [type, bytes] : s.every)
        *out << " (type " << type << ", " << bytes.size() << " bytes)";
}

Data Copied(ByteSource& source, const FoundPicture& picture) {
    Data bytes(static_cast<std::size_t>(std::max(picture.item.length, 0)));
    EXPECT_TRUE(CopyFoundPicture(source, picture, bytes));
    return bytes;
}

Searched Search(ByteSource& source) {
    Searched out;
    const CoverLocation cover = FindCover(source, {{}, true, false});
    out.container = cover.container;
    out.status = cover.status;
    if (cover.status == CoverStatus::Found)
        out.cover = Copied(source, cover.cover);
    const AllPictures all = FindAllPictures(source, {{}, true, true});
    EXPECT_EQ(all.container, cover.container);
    for (std::size_t i = 0; i < all.count; ++i)
        out.every.emplace_back(all.entries[i].item.type, Copied(source, all.entries[i]));
    return out;
}

// The row each file is told as, with or without a tag in front; mutagen's
// cover, and with every picture on, that cover first, then the others in
// the file's order.
TEST(RealWriters, TheSearchFindsWhatMutagenReads) {
    if (!Folder())
        GTEST_SKIP() << kNoFolder;
    const std::map<std::string, ContainerKind> rows = {
        {"mac", ContainerKind::MonkeysAudio}, {"mpc", ContainerKind::Musepack},
        {"tak", ContainerKind::Tak},          {"ofr", ContainerKind::OptimFrog},
        {"tta", ContainerKind::TrueAudio},    {"aac", ContainerKind::Aac}};
    std::set<std::string> seen;
    for (const WriterFile& f : Manifest(Folder())) {
        const auto row = rows.find(f.kind);
        if (row == rows.end())
            continue;
        SCOPED_TRACE(f.name);
        seen.insert(f.kind);
        Searched expected;
        expected.container = row->second;
        expected.status = f.cover >= 0 ? CoverStatus::Found : CoverStatus::NoPicture;
        if (f.cover >= 0) {
            const auto cover = static_cast<std::size_t>(f.cover);
            expected.cover = f.pictures[cover].second;
            expected.every.push_back(f.pictures[cover]);
        }
        for (std::size_t i = 0; i < f.pictures.size(); ++i)
            if (static_cast<long>(i) != f.cover)
                expected.every.push_back(f.pictures[i]);
        const Data file = ReadWhole(std::string(Folder()) + "/" + f.name);
        EXPECT_EQ(BothReadings(file, &Search), expected);
    }
    for (const auto& [kind, row] : rows)
        EXPECT_EQ(seen.count(kind), 1u) << "no " << kind << " file: is its writer missing?";
}

} // namespace

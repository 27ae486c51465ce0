// The files tests/formats/make_format_files.py wrote with the real writers, in
// the folder the environment names: each M4A's and WMA's pictures, in order,
// as mutagen read them; each WAV's, AIFF's and DSF's tag where mutagen found
// it, and id3's walk over just that range finding mutagen's cover.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "formats/asf_reader.h"
#include "formats/dsf_reader.h"
#include "formats/mp4_reader.h"
#include "formats/riff_reader.h"
#include "id3/picture_locator.h"
#include "tests/formats/box_reading.h"

namespace {

using Data = std::vector<std::uint8_t>;

Data ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Data(std::istreambuf_iterator<char>(in), {});
}

struct Expected {
    std::string name, kind;
    long cover = -1;
    long tag = -1;
    std::vector<std::pair<std::int16_t, Data>> pictures;
};

std::vector<Expected> Manifest(const std::string& folder) {
    std::ifstream manifest(folder + "/expected.txt");
    EXPECT_TRUE(manifest.good());
    std::vector<Expected> files;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "file") {
            files.emplace_back();
            words >> files.back().name >> files.back().kind >> files.back().cover;
        } else if (what == "tag") {
            words >> files.back().tag;
        } else if (what == "picture") {
            int type = 0;
            std::string picture;
            words >> type >> picture;
            files.back().pictures.emplace_back(static_cast<std::int16_t>(type),
                                               ReadWhole(folder + "/" + picture));
        }
    }
    return files;
}

const char* Folder() {
    return std::getenv("VELLIC_FORMAT_FILES");
}

TEST(RealWriters, Mp4AndAsfPicturesAsMutagenReadsThem) {
    if (!Folder())
        GTEST_SKIP() << "VELLIC_FORMAT_FILES is not set: the files are made by the "
                        "formats_real_writers test";
    int seen = 0;
    for (const Expected& f : Manifest(Folder())) {
        if (f.kind != "mp4" && f.kind != "asf")
            continue;
        SCOPED_TRACE(f.name);
        ++seen;
        const boxes::Reading got =
            boxes::ReadBoth(ReadWhole(std::string(Folder()) + "/" + f.name),
                            f.kind == "mp4" ? &ReadMp4Pictures : &ReadAsfPictures);
        EXPECT_EQ(got.end, ReaderEnd::Done);
        std::vector<std::pair<std::int16_t, Data>> pictures;
        for (std::size_t i = 0; i < got.items.size(); ++i)
            pictures.emplace_back(got.items[i].type, got.pictures[i]);
        EXPECT_EQ(pictures, f.pictures);
    }
    EXPECT_GE(seen, 8);
}

TEST(RealWriters, Id3TagsWhereMutagenFindsThem) {
    if (!Folder())
        GTEST_SKIP() << "VELLIC_FORMAT_FILES is not set: the files are made by the "
                        "formats_real_writers test";
    int seen = 0;
    for (const Expected& f : Manifest(Folder())) {
        if (f.kind != "wav" && f.kind != "aiff" && f.kind != "dsf")
            continue;
        SCOPED_TRACE(f.name);
        ++seen;
        const Data file = ReadWhole(std::string(Folder()) + "/" + f.name);
        ByteSource source = BufferSource(file);
        const auto range = f.kind == "wav"    ? FindRiffId3Tag(source)
                           : f.kind == "aiff" ? FindAiffId3Tag(source)
                                              : FindDsfId3Tag(source);
        if (f.tag < 0) {
            EXPECT_FALSE(range);
            continue;
        }
        ASSERT_TRUE(range);
        EXPECT_EQ(range->offset, static_cast<std::uint64_t>(f.tag));
        ASSERT_LE(range->offset + range->size, file.size());
        const Bytes tag = Bytes(file).subspan(range->offset, range->size);
        ASSERT_GE(tag.size(), 3u);
        EXPECT_EQ(std::string(tag.begin(), tag.begin() + 3), "ID3");
        // The tags of these files are read whatever their version.
        ByteSource inside = BufferSource(tag);
        const PictureLocation where = FindPicture(inside, WalkOptions{true});
        ASSERT_EQ(StatusOf(where) == LocateStatus::Found, f.cover >= 0);
        if (f.cover < 0)
            continue;
        Data picture(static_cast<std::size_t>(where.length));
        ASSERT_TRUE(CopyPicture(inside, where, picture));
        EXPECT_EQ(picture, f.pictures[static_cast<std::size_t>(f.cover)].second);
    }
    EXPECT_GE(seen, 6);
}

} // namespace

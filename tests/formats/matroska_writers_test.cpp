// The Matroska files tests/formats/make_matroska_files.py wrote with mkvmerge, mkvpropedit and
// ffmpeg, in the folder the environment names: each file's image attachments, in order, byte
// for byte as mkvextract wrote them, with their types and the cover their ranks choose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/matroska_reader.h"
#include "tests/formats/reader_tables.h"
#include "tests/formats/writer_files.h"

namespace {

using namespace writer_files;

TEST(MatroskaWriters, AttachmentsAsMkvextractWritesThem) {
    if (!Folder())
        GTEST_SKIP() << kNoFolder;
    int seen = 0;
    for (const WriterFile& f : Manifest(Folder())) {
        if (f.kind != "mkv")
            continue;
        SCOPED_TRACE(f.name);
        ++seen;
        const tables::Reading got = tables::ReadFile(
            ReadWhole(std::string(Folder()) + "/" + f.name), &ReadMatroskaPictures);
        EXPECT_EQ(got.end, ReaderEnd::Done);
        std::vector<tables::Picture> expected;
        for (const auto& [type, bytes] : f.pictures)
            expected.push_back({type, bytes});
        EXPECT_EQ(got.pictures, expected);
        EXPECT_EQ(tables::CoverIndex(CoverRule::MatroskaNames, got.items), f.cover);
    }
    EXPECT_GE(seen, 9);
}

} // namespace

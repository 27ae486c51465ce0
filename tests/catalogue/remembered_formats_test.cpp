// The fetch from memory over the other containers: each picture stored as it
// is, behind its block's, item's or atom's header, is read in two reads; the
// base64 of an Ogg cover, which runs across pages, is walked as before.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_query.h"
#include "catalogue/picture_fetch.h"
#include "catalogue/remembered_pictures.h"
#include "tests/catalogue/archive_file_seam.h"
#include "tests/formats/container_builder.h"
#include "tests/support/scratch_folder.h"
#include "tools/host/whole_files.h"

namespace {

constexpr CoverOptions kAllFormats{{}, true};

FlacPicture FrontCover(const Data& data) {
    FlacPicture p;
    p.type = 3;
    p.data = data;
    return p;
}

TEST(RememberedFormats, PlainPicturesAreServedAndBase64IsWalked) {
    ScratchFolder folder(L"vellic-remembered");
    const Data cover = PictureBytes(40000, 3);
    struct Case {
        const char* label;
        const wchar_t* name;
        Data bytes;
        bool served;
    };
    const std::vector<Case> cases = {
        {"flac", L"a.flac", Flac({FrontCover(cover)}), true},
        {"m4a", L"b.m4a", boxes::Mp4(boxes::CoverData(cover)), true},
        {"wavpack", L"c.wv", AsWavPack(ApeFile({ApeCover("Front", cover)})), true},
        {"wav behind its id3 chunk", L"d.wav", WavFile(Id3Tag(3, {{3, cover}})), true},
        {"flac behind an id3 tag", L"e.flac",
         Flac({FrontCover(cover)}, Id3Tag(3, {{4, PictureBytes(300, 9)}})), true},
        {"ogg vorbis", L"f.ogg",
         OggFile(Paginate(
             {IdPacket(), CommentPacket({"TITLE=t", BlockPictureComment(FrontCover(cover))})}, 3)),
         false},
    };
    ArchiveCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring path = folder / c.name;
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        cache.Clear();
        EntryKey key;
        fileInfoW entry{};
        RememberedPicture remembered;
        ASSERT_EQ(FindEntry(cache, FileSource(path.c_str()), kAllFormats, key, entry, &remembered),
                  ResultCode::Success);
        ASSERT_EQ(entry.filesize, cover.size());
        EXPECT_EQ(remembered.known, c.served);

        FileSeam() = {};
        FetchedPicture fetched;
        ASSERT_EQ(FetchPicture(FileSource(path.c_str()), kAllFormats, entry.filesize, fetched, 0,
                               &remembered),
                  ResultCode::Success);
        const auto items = fetched.bytes.items();
        EXPECT_TRUE(Data(items.begin(), items.end()) == cover);
        EXPECT_EQ(FileSeam().opens, 1);
        if (c.served) {
            EXPECT_EQ(FileSeam().reads, 2);
            EXPECT_EQ(FileSeam().bytesRead, remembered.item.header.size + cover.size());
        }
    }
    FileSeam() = {};
}

} // namespace

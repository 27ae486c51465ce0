// The fetch from memory over the other containers: each picture, behind its
// block's, item's, atom's or comment's header, is read in two reads, an Ogg
// one with the pages it runs across.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_query.h"
#include "catalogue/picture_fetch.h"
#include "catalogue/remembered_pictures.h"
#include "formats/stored_picture.h"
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

TEST(RememberedFormats, EveryContainersPictureIsReadInTwoReads) {
    ScratchFolder folder(L"vellic-remembered");
    const Data cover = PictureBytes(40000, 3);
    struct Case {
        const char* label;
        const wchar_t* name;
        Data bytes;
    };
    const FlacPicture front = FrontCover(cover);
    const std::vector<Case> cases = {
        {"flac", L"a.flac", Flac({front})},
        {"m4a", L"b.m4a", boxes::Mp4(boxes::CoverData(cover))},
        {"wavpack", L"c.wv", AsWavPack(ApeFile({ApeCover("Front", cover)}))},
        {"wav behind its id3 chunk", L"d.wav", WavFile(Id3Tag(3, {{3, cover}}))},
        {"flac behind an id3 tag", L"e.flac",
         Flac({front}, Id3Tag(3, {{4, PictureBytes(300, 9)}}))},
        {"ogg vorbis, base64 across pages", L"f.ogg",
         OggFile(
             Paginate({IdPacket(), CommentPacket({"TITLE=t", BlockPictureComment(front)})}, 3))},
        {"opus, COVERART across pages", L"g.opus",
         OggFile(
             Paginate({IdPacket(true), CommentPacket({"COVERART=" + Base64(cover)}, true)}, 3))},
        {"ogg flac, the picture across pages", L"h.oga",
         OggFlac({FlacBlock(6, PictureBlockBody(front), true)}, 20)},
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
        ASSERT_TRUE(remembered.known);

        FileSeam() = {};
        FetchedPicture fetched;
        ASSERT_EQ(FetchPicture(FileSource(path.c_str()), kAllFormats, entry.filesize, fetched, 0,
                               &remembered),
                  ResultCode::Success);
        const auto items = fetched.bytes.items();
        EXPECT_TRUE(Data(items.begin(), items.end()) == cover);
        EXPECT_EQ(FileSeam().opens, 1);
        EXPECT_EQ(FileSeam().reads, 2);
        EXPECT_EQ(FileSeam().bytesRead,
                  remembered.item.header.size + StoredSpan(remembered.item).value_or(0));
    }
    FileSeam() = {};
}

} // namespace

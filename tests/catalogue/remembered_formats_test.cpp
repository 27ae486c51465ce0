// The fetch from memory over the other containers: each picture, behind its
// block's, item's, atom's or comment's header, is read in two reads, an Ogg
// one with the pages it runs across.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_query.h"
#include "catalogue/picture_fetch.h"
#include "catalogue/remembered_pictures.h"
#include "catalogue/opened_archive.h"
#include "formats/ogg_reader.h"
#include "formats/stored_picture.h"
#include "tests/catalogue/archive_file_seam.h"
#include "tests/formats/container_builder.h"
#include "tests/formats/reading.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tools/host/whole_files.h"

namespace {

constexpr CoverOptions kAllFormats{{}, true};

// The file listed afresh: its first entry, and what the cache remembers of it.
fileInfoW Listed(ArchiveCache& cache, const std::wstring& path, RememberedPicture& remembered) {
    cache.Clear();
    EntryKey key;
    fileInfoW entry{};
    EXPECT_EQ(FindEntry(cache, FileSource(path.c_str()), kAllFormats, key, entry, &remembered),
              ResultCode::Success);
    return entry;
}

// The entry fetched with what the cache remembers, its reads counted: the
// bytes of a block whose size is theirs, as hosts take it.
Data FetchedBytes(const std::wstring& path, const fileInfoW& entry,
                  const RememberedPicture& remembered) {
    FileSeam() = {};
    FetchedPicture fetched;
    EXPECT_EQ(FetchPicture(FileSource(path.c_str()), kAllFormats, entry.filesize, fetched, 0,
                           &remembered),
              ResultCode::Success);
    const auto items = fetched.bytes.items();
    EXPECT_EQ(::LocalSize(fetched.bytes.block.get()), items.size());
    return Data(items.begin(), items.end());
}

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
        RememberedPicture remembered;
        const fileInfoW entry = Listed(cache, path, remembered);
        ASSERT_EQ(entry.filesize, cover.size());
        ASSERT_TRUE(remembered.known);

        EXPECT_TRUE(FetchedBytes(path, entry, remembered) == cover);
        EXPECT_EQ(FileSeam().opens, 1);
        EXPECT_EQ(FileSeam().reads, 2);
        EXPECT_EQ(FileSeam().bytesRead,
                  remembered.item.header.size + StoredSpan(remembered.item).value_or(0));
    }
    FileSeam() = {};
}

// A compressed frame (ID3v2.3 section 3.3.1: flag 0x0080, the inflated
// size in front of the zlib stream), with the other formats on: its stored
// bytes read in one read and inflated into the block, unsynchronised first
// where the tag is.
TEST(RememberedFormats, ACompressedFrameIsInflatedFromOneRead) {
    ScratchFolder folder(L"vellic-remembered-zlib");
    const ByteString cover = PictureBytes(60000, 4);
    const ByteString body = ApicBody(cover, 3, "image/jpeg", "front");
    const Data compressed = CompressedFrameBody(body);
    ASSERT_FALSE(compressed.empty());
    ByteString frame = Frame(3, "APIC", compressed);
    frame[9] = 0x80;
    const auto song = [](const ByteString& frames, std::uint8_t flags) {
        ByteString file = TagHeader(3, static_cast<std::uint32_t>(frames.size()), flags);
        Append(file, frames);
        Append(file, MpegFrames(2));
        return file;
    };
    const ByteString unsynchronised = Unsynchronise(frame);
    ASSERT_NE(unsynchronised, frame) << "the stream holds bytes unsynchronisation changes";
    struct Case {
        const char* label;
        ByteString file;
        PictureCoding coding;
    };
    const std::vector<Case> cases = {
        {"as stored", song(frame, 0), PictureCoding::Deflated},
        {"in an unsynchronised tag", song(unsynchronised, 0x80),
         PictureCoding::DeflatedUnsynchronised},
    };
    ArchiveCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring path = folder / L"song.mp3";
        ASSERT_TRUE(WriteBytes(path, c.file));
        RememberedPicture remembered;
        const fileInfoW entry = Listed(cache, path, remembered);
        ASSERT_EQ(entry.filesize, cover.size());
        ASSERT_TRUE(remembered.known);
        EXPECT_EQ(remembered.item.coding, c.coding);

        EXPECT_TRUE(FetchedBytes(path, entry, remembered) == cover);
        EXPECT_EQ(FileSeam().opens, 1);
        EXPECT_EQ(FileSeam().reads, 2);
        EXPECT_EQ(FileSeam().bytesRead, remembered.item.header.size + remembered.item.storedLength);
    }
    FileSeam() = {};
}

// An Ogg cover's pages rewritten within one tick of the file system's clock
// (made so by giving the memory the file's stamp as it is now): where the
// text in front or its pages are no longer as listed, the walk answers, with
// the current picture or 6; a text rewritten where it lies, its pages as
// they were, is served from memory, that text's picture whole.
TEST(RememberedFormats, OggPagesNoLongerAsListedAreWalked) {
    ScratchFolder folder(L"vellic-remembered-ogg");
    const std::wstring path = folder / L"song.ogg";
    const Data cover = PictureBytes(40000, 3);
    const auto song = [](const std::vector<std::string>& comments) {
        return OggFile(Paginate({IdPacket(), CommentPacket(comments)}, 20));
    };
    const std::string comment = BlockPictureComment(FrontCover(cover));
    const Data listed = song({"TITLE=t", comment});
    // Where each page's header starts and its body ends (RFC 3533 section 6).
    std::vector<std::pair<std::size_t, std::size_t>> pages;
    for (std::size_t at = 0; at < listed.size();) {
        std::size_t body = 0;
        for (std::size_t s = 0; s < listed[at + 26]; ++s)
            body += listed[at + 27 + s];
        const std::size_t bodyAt = at + kOggPageHeader + listed[at + 26];
        pages.push_back({at, bodyAt});
        at = bodyAt + body;
    }
    // A character of the text on its last page, well inside the body.
    const std::size_t textAt = pages.back().second + 10;
    Data otherText = listed;
    otherText[textAt] = otherText[textAt] == 'A' ? 'B' : 'A';
    Data notBase64 = listed;
    notBase64[textAt] = '!';
    // The last page's sequence number, in its header's bytes 18 to 21.
    Data outOfSequence = listed;
    outOfSequence[pages.back().first + 18] ^= 0x40;
    struct Case {
        const char* label;
        Data now;
        ResultCode expected;
        bool delivers; // the picture the file now holds
        bool served;
    };
    const std::vector<Case> cases = {
        {"a character of the text rewritten", otherText, ResultCode::Success, true, true},
        {"a comment in front one byte longer", song({"TITLE=tt", comment}), ResultCode::Success,
         true, false},
        {"a character of the text no longer base64", notBase64, ResultCode::ReadError, false,
         false},
        {"a page of the text out of sequence", outOfSequence, ResultCode::ReadError, false, false},
    };
    ArchiveCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(WriteBytes(path, listed));
        RememberedPicture remembered;
        const fileInfoW entry = Listed(cache, path, remembered);
        ASSERT_TRUE(remembered.known);
        ASSERT_TRUE(WriteBytes(path, c.now));
        {
            OpenedArchive file;
            ASSERT_EQ(OpenArchiveUnread(path.c_str(), file, FileSharing::WithWriters),
                      ResultCode::Success);
            remembered.stamp = file.opened;
        }

        FileSeam() = {};
        FetchedPicture fetched;
        EXPECT_EQ(FetchPicture(FileSource(path.c_str()), kAllFormats, entry.filesize, fetched, 0,
                               &remembered),
                  c.expected);
        const bool served = FileSeam().reads == 2 &&
                            FileSeam().bytesRead == remembered.item.header.size +
                                                        StoredSpan(remembered.item).value_or(0);
        EXPECT_EQ(served, c.served);
        if (c.delivers) {
            // What the walk over the file as it is now copies.
            ByteSource now = BufferSource(c.now);
            std::vector<PictureItem> items;
            ReadOggPictures(now, PictureWalk{&tables::Collect, &items, {}, VisitNext::Every});
            ASSERT_EQ(items.size(), 1u);
            Data expected(static_cast<std::size_t>(items[0].length));
            ASSERT_TRUE(CopyOggBase64(now, items[0], expected));
            const auto got = fetched.bytes.items();
            EXPECT_TRUE(Data(got.begin(), got.end()) == expected);
            EXPECT_EQ(c.label == std::string("a character of the text rewritten"),
                      expected != cover);
        }
    }
    FileSeam() = {};
}

} // namespace

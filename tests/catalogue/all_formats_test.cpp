// The catalogue over a file of each container that allformats opens: the
// listing from a file and from memory, the record query, the fetch, a listing
// that no longer fits, failed allocations, and how much of a 4.5 GB file is
// read; and with the setting off, every such file answered as before.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/archive_cache.h"
#include "catalogue/archive_query.h"
#include "catalogue/picture_fetch.h"
#include "tests/catalogue/archive_file_seam.h"
#include "tests/catalogue/fault_seam.h"
#include "tests/formats/container_builder.h"
#include "tests/support/heap_walk.h"
#include "tests/support/scratch_folder.h"
#include "tools/host/whole_files.h"
#include "win32/unique_handle.h"

namespace {

constexpr CoverOptions kAll{{}, true};
constexpr CoverOptions kOff{};

FlacPicture Pic(std::uint32_t type, const Data& data) {
    FlacPicture p;
    p.type = type;
    p.data = data;
    return p;
}

Data Ogg(const std::vector<std::string>& comments, bool opus = false) {
    return OggFile(Paginate({IdPacket(opus), CommentPacket(comments, opus)}, 3));
}

struct FormatFile {
    const char* label;
    std::wstring name;
    Data bytes;
    Data cover; // as the fetch delivers it; empty: an entry of size 0
    // With the setting off: UnknownFormat, or (an ID3 tag at byte 0) the
    // listing of an MP3, of `coverOff`.
    ResultCode off;
    Data coverOff;
};

const Data kFront = PictureBytes(300, 1);
const Data kBack = PictureBytes(200, 2);

// A front cover as long as kFront whose text stops being base64 inside the
// picture, where only a fetch's copy reads it.
std::string BrokenFrontComment() {
    std::string comment = BlockPictureComment(Pic(3, PictureBytes(kFront.size(), 7)));
    comment[comment.size() / 2] = '*';
    return comment;
}

std::vector<FormatFile> Files() {
    const Data tag = Id3Tag(3, {{3, kBack}});
    return {
        {"flac",
         L"a.flac",
         Flac({Pic(4, kBack), Pic(3, kFront)}),
         kFront,
         ResultCode::UnknownFormat,
         {}},
        {"flac without a picture", L"b.flac", Flac({}), {}, ResultCode::UnknownFormat, {}},
        {"flac behind a tag", L"c.flac", Flac({Pic(3, kFront)}, tag), kFront, ResultCode::Success,
         kBack},
        {"ogg vorbis",
         L"d.ogg",
         Ogg({"TITLE=t", BlockPictureComment(Pic(3, kFront))}),
         kFront,
         ResultCode::UnknownFormat,
         {}},
        {"ogg, a front cover that is not base64, then one that is",
         L"d2.ogg",
         Ogg({BrokenFrontComment(), BlockPictureComment(Pic(3, kFront))}),
         kFront,
         ResultCode::UnknownFormat,
         {}},
        {"ogg whose only front cover is not base64",
         L"d3.ogg",
         Ogg({BrokenFrontComment()}),
         {},
         ResultCode::UnknownFormat,
         {}},
        {"opus, legacy coverart",
         L"e.opus",
         Ogg({"COVERART=" + Base64(kFront)}, true),
         kFront,
         ResultCode::UnknownFormat,
         {}},
        {"wavpack",
         L"f.wv",
         AsWavPack(ApeFile({ApeCover("Back", kBack), ApeCover("Front", kFront)})),
         kFront,
         ResultCode::UnknownFormat,
         {}},
        {"wavpack without a tag",
         L"g.wv",
         AsWavPack(Data(64, 0xFF)),
         {},
         ResultCode::UnknownFormat,
         {}},
        {"m4a",
         L"h.m4a",
         boxes::Mp4(boxes::Cat({boxes::CoverData(kFront), boxes::CoverData(kBack)})),
         kFront,
         ResultCode::UnknownFormat,
         {}},
        {"m4a without covr", L"i.m4a", boxes::Mp4({}), {}, ResultCode::UnknownFormat, {}},
        {"wma",
         L"j.wma",
         boxes::Asf(
             {boxes::Extended({boxes::Attribute("WM/Picture", 1, boxes::WmPicture(4, kBack)),
                               boxes::Attribute("WM/Picture", 1, boxes::WmPicture(3, kFront))})}),
         kFront,
         ResultCode::UnknownFormat,
         {}},
        {"wav, v2.4 tag",
         L"k.wav",
         WavFile(Id3Tag(4, {{4, kBack}, {3, kFront}})),
         kFront,
         ResultCode::UnknownFormat,
         {}},
        {"wav without a tag", L"l.wav", WavFile({}), {}, ResultCode::UnknownFormat, {}},
        {"aiff",
         L"m.aiff",
         AiffFile(Id3Tag(3, {{3, kFront}})),
         kFront,
         ResultCode::UnknownFormat,
         {}},
        {"dsf, v2.4 tag",
         L"n.dsf",
         DsfFile(Id3Tag(4, {{3, kFront}})),
         kFront,
         ResultCode::UnknownFormat,
         {}},
    };
}

class AllFormats : public FaultSeamTest {
protected:
    void SetUp() override { FileSeam() = {}; }
    void TearDown() override {
        FileSeam() = {};
        FaultSeamTest::TearDown();
    }

    std::wstring Write(const FormatFile& file) {
        const std::wstring path = folder_ / file.name;
        EXPECT_TRUE(WriteBytes(path, file.bytes));
        return path;
    }

    ScratchFolder folder_{L"vellic-formats"};
    ArchiveCache cache_;
};

std::wstring EntryName(const std::wstring& archive) {
    return archive.substr(0, archive.rfind(L'.')) + L".jpg";
}

ResultCode List(ArchiveCache& cache, const ArchiveSource& source, const CoverOptions& options,
                Listing& listing) {
    cache.Clear();
    return ListArchive(cache, source, options, listing);
}

Data Fetch(const std::wstring& path, const CoverOptions& options, std::uintptr_t listed,
           ResultCode expected) {
    FetchedPicture fetched;
    EXPECT_EQ(FetchPicture(FileSource(path.c_str()), options, listed, fetched), expected);
    const auto items = fetched.bytes.items();
    return Data(items.begin(), items.end());
}

TEST_F(AllFormats, ListsQueriesAndFetchesEachCover) {
    for (const FormatFile& f : Files()) {
        SCOPED_TRACE(f.label);
        const std::wstring path = Write(f);
        Listing listing;
        ASSERT_EQ(List(cache_, FileSource(path.c_str()), kAll, listing), ResultCode::Success);
        ASSERT_EQ(listing.count, 2u);
        const fileInfoW& entry = listing.items()[0];
        EXPECT_EQ(entry.filesize, f.cover.size());
        EXPECT_EQ(entry.compsize, f.cover.size());
        EXPECT_EQ(std::wstring(entry.filename), EntryName(f.name));
        EXPECT_TRUE(IsTerminator(listing.items()[1]));

        cache_.Clear();
        fileInfoW record{};
        EntryKey key;
        key.name = entry.filename;
        ASSERT_EQ(FindEntry(cache_, FileSource(path.c_str()), kAll, key, record),
                  ResultCode::Success);
        EXPECT_EQ(record.filesize, f.cover.size());

        EXPECT_EQ(Fetch(path, kAll, entry.filesize, ResultCode::Success), f.cover);

        // The same bytes in memory list the same length, under the memory's name.
        Listing fromMemory;
        ASSERT_EQ(List(cache_, MemorySource(f.bytes), kAll, fromMemory), ResultCode::Success);
        EXPECT_EQ(fromMemory.items()[0].filesize, f.cover.size());
        EXPECT_EQ(std::wstring(fromMemory.items()[0].filename), L"cover.jpg");
    }
}

TEST_F(AllFormats, SettingOffAnswersAsForAnyFileThatIsNoMp3) {
    for (const FormatFile& f : Files()) {
        SCOPED_TRACE(f.label);
        const std::wstring path = Write(f);
        for (const ArchiveSource& source : {FileSource(path.c_str()), MemorySource(f.bytes)}) {
            Listing listing;
            ASSERT_EQ(List(cache_, source, kOff, listing), f.off);
            if (f.off == ResultCode::Success) {
                EXPECT_EQ(listing.items()[0].filesize, f.coverOff.size());
            } else {
                EXPECT_FALSE(listing.block);
            }
        }
        fileInfoW record{};
        cache_.Clear();
        EXPECT_EQ(FindEntry(cache_, FileSource(path.c_str()), kOff, EntryKey{}, record), f.off);
        if (f.off == ResultCode::Success) {
            EXPECT_EQ(Fetch(path, kOff, f.coverOff.size(), ResultCode::Success), f.coverOff);
        }
    }
}

// A file with a container's magic whose first structure is not the
// format's is no archive of the plug-in's, as with the setting off: 2, not 6.
TEST_F(AllFormats, AMagicTheFormatDoesNotFollowIsUnknown) {
    std::vector<OggPage> pages = Paginate({IdPacket(), CommentPacket({})}, 3);
    // RFC 3533 section 6: a stream's first page continues no packet.
    pages[0].flags = 0x03;
    const Data bytes = OggFile(pages);
    const std::wstring path = Write({"ogg", L"other.ogg", bytes, {}, {}, {}});
    for (const ArchiveSource& source : {FileSource(path.c_str()), MemorySource(bytes)}) {
        Listing listing;
        EXPECT_EQ(List(cache_, source, kAll, listing), ResultCode::UnknownFormat);
        EXPECT_FALSE(listing.block);
    }
    fileInfoW record{};
    cache_.Clear();
    EXPECT_EQ(FindEntry(cache_, FileSource(path.c_str()), kAll, EntryKey{}, record),
              ResultCode::UnknownFormat);
}

// A read that fails past the first one, inside the metadata a reader walks,
// is a read error, not a file without a picture.
TEST_F(AllFormats, AFailedReadInsideTheMetadataIsAReadError) {
    // Each file's metadata lies past the first read's 64 KiB.
    constexpr std::size_t kAhead = 100000;
    const Data padding = boxes::Object("1806D474-CADF-4509-A4BA-9AABCB96AAE8", Data(kAhead, 0));
    const auto offsetOf = [](const Data& file, const Data& bytes) {
        return static_cast<std::uint64_t>(
            std::search(file.begin(), file.end(), bytes.begin(), bytes.end()) - file.begin());
    };
    const auto wmaOf = [&](const std::string& name) {
        return boxes::Asf({padding, boxes::Extension({boxes::Records(
                                        boxes::kLibraryGuid,
                                        {boxes::Record(name, 1, boxes::WmPicture(3, kFront))})})});
    };
    const Data library = boxes::Guid(boxes::kLibraryGuid);
    const Data wma = wmaOf("WM/Picture");
    const std::uint64_t libraryAt = offsetOf(wma, library);
    // A name of WM/Picture and zeros to 65,534 bytes, which mutagen strips:
    // its last bytes lie past the window its first were read in, and a
    // failed read of them leaves the walk taking the name for another's.
    const Data zeroedName = wmaOf("WM/Picture" + std::string(32756, '\0'));
    const std::uint64_t zerosEnd = offsetOf(zeroedName, library) + 24 + 2 + 12 + 65534;
    const Data wav =
        boxes::Form("RIFF", "WAVE",
                    boxes::Cat({boxes::Chunk("fmt ", Data(16, 1), false),
                                boxes::Chunk("data", Data(kAhead, 0), false),
                                boxes::Chunk("id3 ", Id3Tag(3, {{3, kFront}}), false)}),
                    false);
    const std::uint64_t id3ChunkAt = 12 + 8 + 16 + 8 + kAhead;
    struct Case {
        const char* label;
        std::wstring name;
        const Data& bytes;
        std::uint64_t failFrom, failTo;
    };
    const Case cases[] = {
        // The object's header, then the count and the first record's fields.
        {"wma: inside the metadata library", L"o.wma", wma, libraryAt + 24, libraryAt + 40},
        {"wma: the end of a long name", L"o2.wma", zeroedName, zerosEnd - 10, zerosEnd},
        {"wav: the id3 chunk's header", L"p.wav", wav, id3ChunkAt, id3ChunkAt + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FileSeam() = {};
        const std::wstring path = Write({c.label, c.name, c.bytes, {}, {}, {}});
        Listing listing;
        ASSERT_EQ(List(cache_, FileSource(path.c_str()), kAll, listing), ResultCode::Success);
        EXPECT_EQ(listing.items()[0].filesize, kFront.size());
        FileSeam() = {};
        FileSeam().failFrom = c.failFrom;
        FileSeam().failTo = c.failTo;
        EXPECT_EQ(List(cache_, FileSource(path.c_str()), kAll, listing), ResultCode::ReadError);
        EXPECT_FALSE(listing.block);
        EXPECT_GT(FileSeam().reads, 1) << "the first read succeeded";
    }
}

// The magic is probed at the host's offset, the listing made from byte 0.
TEST_F(AllFormats, ProbesEachMagicAtTheHostsOffset) {
    for (const FormatFile& f : Files()) {
        SCOPED_TRACE(f.label);
        FormatFile shifted = f;
        shifted.bytes = Data(128, 0);
        Put(shifted.bytes, f.bytes);
        const std::wstring path = Write(shifted);
        Listing listing;
        ASSERT_EQ(List(cache_, FileSource(path.c_str(), 128), kAll, listing), ResultCode::Success);
        // From byte 0 the file is no container: an MP3 walk there finds no tag.
        EXPECT_EQ(listing.items()[0].filesize, 0u);
        EXPECT_EQ(List(cache_, FileSource(path.c_str(), 64), kAll, listing),
                  ResultCode::UnknownFormat);
    }
}

// A file rewritten since its listing answers 6, however it changed.
TEST_F(AllFormats, AListingThatNoLongerFitsIsAReadError) {
    const std::vector<std::pair<const char*, Data>> rewrites = {
        {"another length", Flac({Pic(3, kBack)})},
        {"no picture", Flac({})},
        {"no longer the format", Data(200, 0)},
        {"another container", Ogg({BlockPictureComment(Pic(3, kBack))})},
    };
    for (const FormatFile& f : Files()) {
        if (f.cover.empty())
            continue;
        SCOPED_TRACE(f.label);
        for (const auto& [label, bytes] : rewrites) {
            SCOPED_TRACE(label);
            const std::wstring path = Write(f);
            Listing listing;
            ASSERT_EQ(List(cache_, FileSource(path.c_str()), kAll, listing), ResultCode::Success);
            ASSERT_TRUE(WriteBytes(path, bytes));
            EXPECT_TRUE(
                Fetch(path, kAll, listing.items()[0].filesize, ResultCode::ReadError).empty());
        }
    }
}

TEST_F(AllFormats, EveryFailedAllocationGivesOutOfMemoryAndLeavesNothing) {
    for (const FormatFile& f : Files()) {
        SCOPED_TRACE(f.label);
        const std::wstring path = Write(f);
        // The cache is emptied after each try, so that what it held counts as freed.
        const auto listAndFetch = [&] {
            Listing listing;
            ResultCode result = List(cache_, FileSource(path.c_str()), kAll, listing);
            if (result == ResultCode::Success) {
                FetchedPicture fetched;
                result = FetchPicture(FileSource(path.c_str()), kAll, listing.items()[0].filesize,
                                      fetched);
            }
            cache_.Clear();
            return result;
        };
        const int allocations = CountSeamAllocations([&] { (void)listAndFetch(); });
        ASSERT_GT(allocations, 0);
        for (int n = 0; n < allocations; ++n) {
            const int before = CountBusyHeapBlocks();
            FailAllocationAfter(n);
            const ResultCode result = listAndFetch();
            FailAllocationAfter(-1);
            EXPECT_EQ(result, ResultCode::OutOfMemory) << "allocation " << n;
            EXPECT_EQ(CountBusyHeapBlocks(), before) << "blocks leaked at allocation " << n;
        }
        EXPECT_EQ(listAndFetch(), ResultCode::Success);
    }
}

// With the setting on, an MP3 costs what it did: the magic comes out of the
// walk's first read, and only a tag longer than that read takes one look, of
// a few bytes, at where a FLAC stream would follow it.
TEST_F(AllFormats, AnMp3ReadsAsWithTheSettingOff) {
    const std::vector<std::pair<const char*, Data>> songs = {
        {"a short tag", Id3Tag(3, {{3, kFront}})},
        {"a tag past the first read", Id3Tag(3, {{3, PictureBytes(300000, 7)}})},
    };
    for (const auto& [label, tag] : songs) {
        SCOPED_TRACE(label);
        Data song = tag;
        Put(song, Data(4096, 0xFF));
        const std::wstring path = folder_ / L"song.mp3";
        ASSERT_TRUE(WriteBytes(path, song));
        ArchiveFileSeam seen[2];
        std::uintptr_t listed[2] = {};
        for (const bool on : {false, true}) {
            FileSeam() = {};
            Listing listing;
            ASSERT_EQ(List(cache_, FileSource(path.c_str()), on ? kAll : kOff, listing),
                      ResultCode::Success);
            listed[on] = listing.items()[0].filesize;
            EXPECT_EQ(FileSeam().opens, 1);
            seen[on].reads = FileSeam().reads;
            seen[on].bytesRead = FileSeam().bytesRead;
        }
        EXPECT_EQ(listed[true], listed[false]);
        const bool pastFirstRead = song.size() > 64 * 1024;
        EXPECT_EQ(seen[true].reads, seen[false].reads + (pastFirstRead ? 1 : 0));
        EXPECT_LE(seen[true].bytesRead, seen[false].bytesRead + kMaxSlice);
    }
}

// A 4.5 GB file of each container costs what its metadata does: its blocks,
// pages or tag, and the read-ahead around them, never the audio.
TEST_F(AllFormats, AFileOfFourAndAHalfGigabytesReadsOnlyItsMetadata) {
    constexpr std::uint64_t kSize = 4500ull * 1000 * 1000;
    constexpr std::uint64_t kReadAhead = 2 * 1024 * 1024;
    const Data big = PictureBytes(200000, 5);
    struct Sparse {
        const char* label;
        Data head;
        Data tail; // at the file's end
        std::size_t cover;
    };
    Data apeTail = ApeFile({ApeCover("Front", big)});
    apeTail.erase(apeTail.begin(), apeTail.begin() + 64); // the builder's audio
    // moov after an mdat that takes the rest of the file (ISO/IEC 14496-12
    // section 4.2: size 1 and a 64-bit size after the type).
    const Data mp4 = boxes::Mp4(boxes::CoverData(big));
    const Data ftyp = boxes::Ftyp();
    const Data moovTail(mp4.begin() + static_cast<std::ptrdiff_t>(ftyp.size()), mp4.end());
    Data mdatHead = ftyp;
    Put(mdatHead, boxes::Be(1, 4));
    Put(mdatHead, "mdat");
    Put(mdatHead, boxes::Be(kSize - ftyp.size() - moovTail.size(), 8));
    // The header object comes first, the audio after it; an attribute's
    // value has a 16-bit length.
    const Data wmaCover = PictureBytes(60000, 6);
    const Data wma = boxes::Asf(
        {boxes::Extended({boxes::Attribute("WM/Picture", 1, boxes::WmPicture(3, wmaCover))})});
    // The metadata pointer names the tag at the end of the file.
    const Data dsfTag = Id3Tag(4, {{3, big}});
    Data dsfHead;
    Put(dsfHead, "DSD ");
    PutLe(dsfHead, 28, 8);
    PutLe(dsfHead, kSize, 8);
    PutLe(dsfHead, kSize - dsfTag.size(), 8);
    const std::vector<Sparse> files = {
        {"flac", Flac({Pic(4, kBack), Pic(3, big)}), {}, big.size()},
        {"flac behind a tag", Flac({}, Id3Tag(3, {{3, kFront}})), {}, kFront.size()},
        {"ogg", Ogg({BlockPictureComment(Pic(3, big))}), {}, big.size()},
        {"wavpack", AsWavPack(Data(64, 0xFF)), apeTail, big.size()},
        {"m4a, moov after a 4.5 GB mdat", mdatHead, moovTail, big.size()},
        {"wma", wma, {}, wmaCover.size()},
        {"dsf", dsfHead, dsfTag, big.size()},
    };
    for (const Sparse& s : files) {
        SCOPED_TRACE(s.label);
        const std::wstring path = folder_ / L"large.bin";
        ASSERT_TRUE(WriteSparse(path, s.head, kSize - s.tail.size()));
        if (!s.tail.empty()) {
            unique_hfile writer(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(writer);
            LARGE_INTEGER end{};
            ASSERT_TRUE(::SetFilePointerEx(writer.get(), end, nullptr, FILE_END));
            DWORD written = 0;
            ASSERT_TRUE(::WriteFile(writer.get(), s.tail.data(), static_cast<DWORD>(s.tail.size()),
                                    &written, nullptr));
        }
        const std::uint64_t metadata = s.head.size() + s.tail.size();

        FileSeam() = {};
        Listing listing;
        ASSERT_EQ(List(cache_, FileSource(path.c_str()), kAll, listing), ResultCode::Success);
        EXPECT_EQ(listing.items()[0].filesize, s.cover);
        EXPECT_LE(FileSeam().bytesRead, metadata + kReadAhead);

        FileSeam() = {};
        FetchedPicture fetched;
        ASSERT_EQ(FetchPicture(FileSource(path.c_str()), kAll, s.cover, fetched),
                  ResultCode::Success);
        EXPECT_EQ(fetched.bytes.count, s.cover);
        EXPECT_LE(FileSeam().bytesRead, metadata + kReadAhead);
        cache_.Clear();
        ASSERT_TRUE(::DeleteFileW(path.c_str()));
    }
}

} // namespace

// The walk's reads through a window that grows: a listing and a fetch read
// each byte once, and a tag in a part of a file reads as its bytes alone.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "id3/picture_locator.h"
#include "bytes/byte_source.h"
#include "tests/id3/tag_builder.h"
#include "tests/support/growing_scratch.h"

namespace {

// Counts what the walk reads through a window like the plug-in's: 64 KiB growing to 1 MiB,
// here at the first read that wants it.
struct CountedReads {
    const ByteString* file = nullptr;
    std::uint64_t bytes = 0;
    int jumps = 0;
    std::uint64_t lastEnd = 0;

    static std::optional<std::size_t> Read(void* self, std::uint64_t offset,
                                           std::span<std::uint8_t> into) {
        auto& count = *static_cast<CountedReads*>(self);
        const auto got = ReadFromBytes(const_cast<ByteString*>(count.file), offset, into);
        if (offset != count.lastEnd || count.bytes == 0)
            ++count.jumps;
        count.bytes += got.value_or(0);
        count.lastEnd = offset + got.value_or(0);
        return got;
    }
};

// A tag-wide unsynchronised tag holding `picture` as its cover.
ByteString UnsynchronisedCoverTag(const ByteString& picture) {
    ByteString stored;
    for (const std::uint8_t b : Frame(3, "APIC", ApicBody(picture))) {
        stored.push_back(b);
        if (b == 0xFF)
            stored.push_back(0);
    }
    ByteString file = TagHeader(3, static_cast<std::uint32_t>(stored.size()), 0x80);
    Append(file, stored);
    return file;
}

// A listing reads each byte of the file at most once, and so does a fetch of
// the cover after it, whatever straddles the window's end and however the
// picture is stored; but for a picture too long to be still in the window,
// whose stored bytes the fetch reads once more.
TEST(SourceWalk, ListingAndFetchReadEachByteOnce) {
    struct Case {
        const char* label;
        ByteString file;
        ByteString picture;
        int jumps; // reads that do not follow on from the one before
        // The fetch reads the stored picture again: it left the window.
        bool fetchReadsAgain = false;
    };
    std::vector<Case> cases;
    {
        // The window holds the decoded picture after the listing: it is copied.
        ByteString picture = {0xFF, 0xD8, 0xFF, 0xE0};
        Append(picture, PictureBytes(3000, 4));
        cases.push_back({"an unsynchronised picture", UnsynchronisedCoverTag(picture), picture, 1});
    }
    {
        // Its length is known only once it is decoded to its end, through
        // windows that have grown to the largest: measured more than once,
        // it would be read again.
        const ByteString picture = PictureBytes(1000 * 1000, 4);
        const ByteString file = UnsynchronisedCoverTag(picture);
        cases.push_back({"a 1 MB unsynchronised picture", file, picture, 2, true});
    }
    {
        // The picture frame's header starts 5 bytes before the first read's end.
        ByteString file = TagHeader(3, 65521 + 10 + 3014);
        Append(file, Frame(3, "TXXX", ByteString(65511, 'x')));
        Append(file, Frame(3, "APIC", ApicBody(PictureBytes(3000, 5))));
        cases.push_back({"a frame header across the window's end", file, PictureBytes(3000, 5), 1});
    }
    {
        // The UTF-16 description starts at 25, so its terminator lies at
        // 65,535 and straddles the first read's end, behind a 00 at 65,534
        // that a scan at the wrong distance would take for its first byte.
        ByteString body = {1, 'i', 'm', 0, 3, 0xFF, 0xFE};
        for (int i = 0; i < 32754; ++i)
            Append(body, {'d', 0});
        Append(body, {0, 0});
        Append(body, PictureBytes(900, 6));
        ByteString file = TagHeader(3, static_cast<std::uint32_t>(10 + body.size()));
        Append(file, Frame(3, "APIC", body));
        cases.push_back(
            {"a UTF-16 terminator across the window's end", file, PictureBytes(900, 6), 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CountedReads count{&c.file};
        GrowingScratch window;
        ByteSource reader = window.Source(c.file.size(), kFirstReadAhead, 1024 * 1024,
                                          {&CountedReads::Read}, &count, kFirstReadAhead);
        const PictureLocation where = FindPicture(reader);
        ASSERT_EQ(where.reason, WalkEnd::Found);
        EXPECT_LE(count.bytes, c.file.size()) << "the listing";
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(where.length));
        ASSERT_TRUE(CopyPicture(reader, where, picture));
        EXPECT_EQ(ByteString(picture.begin(), picture.end()), c.picture);
        const std::uint64_t again = c.fetchReadsAgain ? c.file.size() - where.offset : 0;
        EXPECT_LE(count.bytes, c.file.size() + again) << "the listing and the fetch";
        EXPECT_EQ(count.jumps, c.jumps);
    }
}

// Where the reads of a file reach: what they ask for, not what they get.
struct ReachWatch {
    const ByteString* file = nullptr;
    std::uint64_t lowest = ~std::uint64_t{0};
    std::uint64_t highest = 0; // one past the last byte asked for

    static std::optional<std::size_t> Read(void* self, std::uint64_t offset,
                                           std::span<std::uint8_t> into) {
        auto& watch = *static_cast<ReachWatch*>(self);
        watch.lowest = std::min(watch.lowest, offset);
        watch.highest = std::max(watch.highest, offset + into.size());
        return ReadFromBytes(const_cast<ByteString*>(watch.file), offset, into);
    }
};

// The picture a walk over `source` finds, copied; nothing when it finds none.
struct Walked {
    PictureLocation where;
    std::optional<ByteString> picture;
};

Walked WalkAndCopy(ByteSource& source, const WalkOptions& options) {
    Walked walked{FindPicture(source, options), std::nullopt};
    if (walked.where.reason == WalkEnd::Found) {
        ByteString picture(static_cast<std::size_t>(walked.where.length), 0);
        if (CopyPicture(source, walked.where, picture))
            walked.picture = std::move(picture);
    }
    return walked;
}

void ExpectSameWalk(const Walked& got, const Walked& alone) {
    EXPECT_EQ(got.where.reason, alone.where.reason);
    EXPECT_EQ(got.where.offset, alone.where.offset);
    EXPECT_EQ(got.where.length, alone.where.length);
    EXPECT_EQ(got.picture, alone.picture);
}

// A tag that lies inside a larger file, behind another tag with a cover of
// its own and ahead of the rest of its bytes where it is cut, walked and
// copied through a part of the file's source: the answer is the tag's alone,
// nothing outside the part is read, and the file's own source still reads
// as the file, before or after the part is read again.
TEST(SourceWalk, APartOfAFileReadsAsItsBytesAlone) {
    ByteString plainSizes = TagHeader(4, 10 + 200 + 10 + 14 + 300 + 16);
    Append(plainSizes, {'T', 'I', 'T', '2', 0, 0, 0, 200, 0, 0});
    Append(plainSizes, TextFrameBody(std::string(199, 'a')));
    Append(plainSizes, {'A', 'P', 'I', 'C', 0, 0, 0x01, 0x3A, 0, 0});
    Append(plainSizes, ApicBody(PictureBytes(300, 6)));
    plainSizes.insert(plainSizes.end(), 16, 0);
    ByteString syncPicture = {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF};
    Append(syncPicture, PictureBytes(700, 5));
    const ByteString unsynchronised = UnsynchronisedCoverTag(syncPicture);
    const ByteString worked = WorkedExample().Data();
    struct Case {
        const char* label;
        ByteString tag;
        std::size_t held; // the part holds the tag's first `held` bytes
        WalkOptions options;
    };
    const Case cases[] = {
        {"a tag", worked, worked.size(), {}},
        {"a tag cut inside its picture", worked, 100, {}},
        {"an unsynchronised tag", unsynchronised, unsynchronised.size(), {}},
        {"an unsynchronised tag cut inside its picture",
         unsynchronised,
         unsynchronised.size() - 5,
         {}},
        // Plain sizes are told apart by a look at where a frame would end.
        {"a v2.4 tag with plain sizes", plainSizes, plainSizes.size(), {.id3v24 = true}},
        {"a v2.4 tag with plain sizes cut where its look ahead lands",
         plainSizes,
         plainSizes.size() - 14,
         {.id3v24 = true}},
    };
    const ByteString before = SongBytes(PictureBytes(900, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ByteString file = before;
        Append(file, c.tag);
        Append(file, MpegFrames(1));
        const std::uint64_t from = before.size();
        const ByteString heldBytes = Truncated(c.tag, c.held);
        ByteSource tagAlone = BufferSource(heldBytes);
        const Walked alone = WalkAndCopy(tagAlone, c.options);
        ByteSource songAlone = BufferSource(before);
        const Walked song = WalkAndCopy(songAlone, {});
        ASSERT_TRUE(song.picture);

        {
            SCOPED_TRACE("in memory");
            ByteSource memory = BufferSource(file);
            ByteSource part = SubSource(memory, from, c.held);
            ExpectSameWalk(WalkAndCopy(part, c.options), alone);
            // The window holds the whole file; the part hands out its own bytes.
            const auto held = WindowFrom(part, 0, ~std::uint64_t{0});
            ASSERT_TRUE(held);
            EXPECT_EQ(ByteString(held->begin(), held->end()), heldBytes);
        }
        // The smallest window, where every field straddles a read; the
        // plug-in's, whose read-ahead would run past the part; and a part
        // cut out of a larger part.
        enum class Way { SmallWindow, PluginWindow, PartOfAPart };
        for (const Way way : {Way::SmallWindow, Way::PluginWindow, Way::PartOfAPart}) {
            SCOPED_TRACE(testing::Message() << "read on demand, way " << static_cast<int>(way));
            ReachWatch watch{&file};
            GrowingScratch window;
            ByteSource reader = way == Way::PluginWindow
                                    ? window.Source(file.size(), kFirstReadAhead, 1024 * 1024,
                                                    {&ReachWatch::Read}, &watch, kFirstReadAhead)
                                    : window.Source(file.size(), 2 * kMaxSlice, 2 * kMaxSlice,
                                                    {&ReachWatch::Read}, &watch, 1);
            ByteSource outer = SubSource(reader, from - 7, c.held + 7);
            ByteSource part = way == Way::PartOfAPart ? SubSource(outer, 7, c.held)
                                                      : SubSource(reader, from, c.held);
            ExpectSameWalk(WalkAndCopy(part, c.options), alone);
            EXPECT_FALSE(SourceFailed(part));
            EXPECT_GE(watch.lowest, from);
            EXPECT_LE(watch.highest, from + c.held);

            // The file's source and the part's share one window, each reading
            // its own bytes through it.
            ExpectSameWalk(WalkAndCopy(reader, {}), song);
            ExpectSameWalk(WalkAndCopy(part, c.options), alone);
        }
    }
}

} // namespace

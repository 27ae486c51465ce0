// The stream over unsynchronised bytes, held against decoding the whole run
// first: passing over any number of bytes, through windows of any size,
// lands where the decoded bytes say, with dense FF 00 pairs at every edge;
// and where it stops, what it carries on and what it says of the flag are
// those of a reader that takes one stored byte at a time.
#include <cstdint>
#include <random>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "id3/tag_stream.h"
#include "tests/id3/tag_builder.h"
#include "tests/support/reference_walk.h"

namespace {

// Each draw gives FF four times in ten and 00 three times in ten, so about one position in eight
// starts an FF 00 pair, and longer runs of either byte occur too. The standard fixes the sequence
// of mt19937, so a seed yields the same bytes on each run and a failure can be repeated.
ByteString DenseSyncBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    ByteString out(size);
    for (std::uint8_t& b : out) {
        const unsigned pick = random() % 10;
        b = pick < 4 ? 0xFF : pick < 7 ? 0 : static_cast<std::uint8_t>(random());
    }
    return out;
}

TEST(TagStream, SkipsLandWhereTheDecodedBytesSay) {
    const ByteString stored = DenseSyncBytes(60000, 7);
    const reference::Data decoded = reference::Resynchronise(stored);
    for (const std::size_t windowBytes : {std::size_t{32}, std::size_t{5000}, std::size_t{65536}}) {
        for (const std::uint64_t skip :
             {0u, 1u, 4095u, 4096u, 4097u, 8191u, 10000u, 20001u, 33333u}) {
            SCOPED_TRACE(testing::Message() << "window " << windowBytes << ", skip " << skip);
            std::vector<std::uint8_t> window(windowBytes);
            ByteSource reader = ReaderSource(stored.size(), window, kReadFromBytes,
                                             const_cast<ByteString*>(&stored), windowBytes / 2);
            TagStream stream = StreamOver(reader, 0, stored.size(), true);
            ASSERT_TRUE(StreamSkip(stream, skip));
            std::uint8_t taken[kMaxSlice];
            const Bytes next = StreamTake(stream, 8, taken);
            ASSERT_EQ(next.size(), 8u);
            EXPECT_EQ(ByteString(next.begin(), next.end()),
                      ByteString(decoded.begin() + static_cast<std::ptrdiff_t>(skip),
                                 decoded.begin() + static_cast<std::ptrdiff_t>(skip) + 8));
            EXPECT_EQ(StreamRemaining(stream), decoded.size() - skip - 8);
        }
    }
}

// Where a skip of unsynchronised bytes stands, as a reader taking one stored
// byte at a time sees it.
struct Skipped {
    std::uint64_t at = 0;
    std::uint64_t decoded = 0; // since the stream's start
    bool afterFF = false;
    bool belied = false;
};

void ReferenceSkip(const ByteString& stored, std::uint64_t end, std::uint64_t wanted,
                   Skipped& state) {
    for (std::uint64_t passed = 0; passed < wanted && state.at < end;) {
        const std::uint8_t b = stored[state.at++];
        if (state.afterFF && b == 0) {
            state.afterFF = false;
            continue;
        }
        state.belied = state.belied || (state.afterFF && b >= 0xE0);
        state.afterFF = b == 0xFF;
        ++passed;
        ++state.decoded;
    }
}

// Bytes that are mostly not FF, with an FF pair now and then at offsets of
// every alignment: what a picture or text frames store.
ByteString SparseSyncBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    ByteString out(size);
    for (std::uint8_t& b : out)
        b = static_cast<std::uint8_t>(random() % 0xFF);
    for (std::size_t i = 0; i + 1 < size; i += 1 + random() % 200) {
        static constexpr std::uint8_t kAfter[] = {0x00, 0xE0, 0xFF, 0xDF, 0x01};
        out[i] = 0xFF;
        out[i + 1] = kAfter[random() % std::size(kAfter)];
    }
    return out;
}

// No FF but a pair astride each place where the count's pieces meet: 16-byte
// lanes, 64-byte groups, 4096-byte blocks, counted from the buffer's start
// and one byte on.
ByteString PairsAtEdges(std::uint8_t second) {
    ByteString out(3 * 4096 + 200, 0x41);
    for (const std::size_t edge :
         {std::size_t{16}, std::size_t{64}, std::size_t{4096}, std::size_t{4096 + 17},
          std::size_t{8192}, std::size_t{8192 + 64}, std::size_t{12288}}) {
        out[edge - 1] = 0xFF;
        out[edge] = second;
    }
    return out;
}

// Every stored byte at one place in each 16 is a 00 behind an FF, so a lane
// of the count takes a drop at every step.
ByteString PairInEveryLane(std::size_t lane) {
    ByteString out(3 * 4096 + 100, 0x20);
    for (std::size_t i = lane + 16; i < out.size(); i += 16) {
        out[i - 1] = 0xFF;
        out[i] = 0;
    }
    return out;
}

TEST(TagStream, SkipsStandWhereAByteAtATimeReaderStands) {
    ByteString ffPairs;
    for (int i = 0; i < 20000; ++i)
        Append(ffPairs, {0xFF, 0x00});
    ByteString mixed(ffPairs.begin(), ffPairs.begin() + 10000);
    Append(mixed, SparseSyncBytes(10000, 9));
    mixed.insert(mixed.end(), ffPairs.begin(), ffPairs.begin() + 10000);
    struct Buffer {
        const char* label;
        ByteString bytes;
    };
    const std::vector<Buffer> buffers = {
        {"dense FF and 00", DenseSyncBytes(40000, 11)},
        {"sparse pairs", SparseSyncBytes(40000, 5)},
        {"FF 00 throughout, as a skipped back cover of FF bytes", ffPairs},
        {"FF throughout", ByteString(30000, 0xFF)},
        {"00 throughout", ByteString(30000, 0x00)},
        {"no FF", ByteString(30000, 0x80)},
        {"FF 00 at the edges", PairsAtEdges(0x00)},
        {"FF E0 at the edges", PairsAtEdges(0xE0)},
        {"FF FF at the edges", PairsAtEdges(0xFF)},
        {"FF DF at the edges", PairsAtEdges(0xDF)},
        {"FF 00 in the first lane", PairInEveryLane(0)},
        {"FF 00 in the second lane", PairInEveryLane(1)},
        {"FF 00 in the last lane", PairInEveryLane(15)},
        {"FF 00 throughout, then sparse pairs, then FF 00 again", mixed},
    };
    // A deterministic run of skips about the block size, and a random one.
    std::vector<std::uint64_t> steps = {0, 1, 4095, 4096, 4097, 1, 8191, 3, 8192, 12000};
    std::mt19937 random(2);
    for (int i = 0; i < 12; ++i)
        steps.push_back(random() % 9000);
    steps.push_back(~std::uint64_t{0});

    for (const Buffer& buffer : buffers) {
        const ByteString& stored = buffer.bytes;
        // 0 stands for the whole buffer in memory, one window.
        for (const std::size_t windowBytes :
             {std::size_t{0}, std::size_t{4097}, std::size_t{9000}, std::size_t{65536}}) {
            for (const std::uint64_t start : {0u, 1u, 4095u}) {
                for (const bool afterFF : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << buffer.label << ", window " << windowBytes << ", from " << start
                                 << ", after an FF " << afterFF);
                    std::vector<std::uint8_t> window(windowBytes);
                    ByteSource source =
                        windowBytes == 0
                            ? BufferSource(stored)
                            : ReaderSource(stored.size(), window, kReadFromBytes,
                                           const_cast<ByteString*>(&stored), windowBytes / 2);
                    TagStream stream = StreamOver(source, start, stored.size(), true);
                    stream.afterFF = afterFF;
                    Skipped expected{start, 0, afterFF, false};
                    for (const std::uint64_t step : steps) {
                        SCOPED_TRACE(testing::Message()
                                     << "skip " << step << " from stored " << expected.at);
                        const std::uint64_t decodedBefore = expected.decoded;
                        ReferenceSkip(stored, stored.size(), step, expected);
                        EXPECT_EQ(StreamSkip(stream, step),
                                  expected.decoded - decodedBefore == step);
                        ASSERT_EQ(stream.at, expected.at);
                        ASSERT_EQ(stream.pos, start + expected.decoded);
                        ASSERT_EQ(stream.afterFF, expected.afterFF);
                        ASSERT_EQ(stream.flagBelied, expected.belied);
                    }
                }
            }
        }
    }
}

TEST(TagStream, NoSkipPastTheRunsEnd) {
    const ByteString stored = DenseSyncBytes(20000, 3);
    const std::uint64_t decoded = reference::Resynchronise(stored).size();
    ByteSource memory = BufferSource(stored);
    TagStream stream = StreamOver(memory, 0, stored.size(), true);
    EXPECT_TRUE(StreamHolds(stream, decoded));
    EXPECT_FALSE(StreamHolds(stream, decoded + 1));
    EXPECT_FALSE(StreamSkip(stream, decoded + 1));
    EXPECT_EQ(stream.at, stored.size());
}

} // namespace

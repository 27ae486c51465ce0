// The stream over unsynchronised bytes, held against decoding the whole run
// first: passing over any number of bytes, through windows of any size,
// lands where the decoded bytes say, with dense FF 00 pairs at every edge.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "id3/tag_stream.h"
#include "tests/id3/tag_builder.h"
#include "tests/support/reference_walk.h"

namespace {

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
            const auto next = StreamTake(stream, 8, taken);
            ASSERT_TRUE(next);
            EXPECT_EQ(ByteString(next->begin(), next->end()),
                      ByteString(decoded.begin() + static_cast<std::ptrdiff_t>(skip),
                                 decoded.begin() + static_cast<std::ptrdiff_t>(skip) + 8));
            EXPECT_EQ(StreamRemaining(stream), decoded.size() - skip - 8);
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

// The bounds of the byte reads, at the edges where an off-by-one would read
// one byte past the buffer. The buffer is a heap block of exactly its size,
// so the sanitizers see such a read too.
#include <memory>

#include <gtest/gtest.h>

#include "bytes/byte_view.h"

namespace {

TEST(ByteView, ReadsStopAtTheLastByte) {
    constexpr std::size_t kSize = 5;
    const auto block = std::make_unique<std::uint8_t[]>(kSize);
    for (std::size_t i = 0; i < kSize; ++i)
        block[i] = static_cast<std::uint8_t>(i + 1);
    const Bytes bytes(block.get(), kSize);

    EXPECT_EQ(ByteAt(bytes, kSize - 1), std::optional<std::uint8_t>(kSize));
    EXPECT_EQ(ByteAt(bytes, kSize), std::nullopt);
    EXPECT_EQ(ByteAt(bytes, ~std::uint64_t{0}), std::nullopt);

    struct Slice {
        std::uint64_t offset, length;
        bool inside;
    };
    for (const Slice& s : {Slice{0, kSize, true}, Slice{kSize, 0, true}, Slice{1, kSize, false},
                           Slice{kSize + 1, 0, false}, Slice{2, ~std::uint64_t{0}, false}}) {
        SCOPED_TRACE(testing::Message() << "offset " << s.offset << " length " << s.length);
        EXPECT_EQ(SliceAt(bytes, s.offset, s.length).has_value(), s.inside);
    }

    EXPECT_EQ(ReadBigEndian(bytes, 1, 4), std::optional<std::uint32_t>(0x02030405));
    EXPECT_EQ(ReadBigEndian(bytes, 2, 4), std::nullopt);
}

} // namespace

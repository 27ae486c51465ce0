// The in-place decode of an unsynchronised picture against the scheme read a
// byte at a time, over the shapes runs of FF take: at either end, back to
// back, behind a stored FF (`afterFF`), and a picture that ends before its
// stored bytes do.
#include "formats/stored_picture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// ID3v2.3 section 5 read back: each 00 behind an FF dropped.
std::optional<Bytes> ByteAtATime(const Bytes& stored, std::size_t length, bool afterFF) {
    Bytes out;
    for (const std::uint8_t b : stored) {
        if (out.size() == length)
            break;
        if (afterFF && b == 0) {
            afterFF = false;
            continue;
        }
        out.push_back(b);
        afterFF = b == 0xFF;
    }
    if (out.size() != length)
        return std::nullopt;
    return out;
}

TEST(StoredDecode, RunsOfFFDecodeAsByteAtATime) {
    const std::vector<Bytes> storedShapes = {
        {0xFF, 0x00, 1, 2, 3},
        {1, 2, 3, 0xFF, 0x00},
        {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00},
        {0xFF, 0xFF, 0x00, 0x00, 7},
        {0x00, 1, 0xFF, 0x00, 0x00},
        {1, 2, 3, 4, 5, 6},
        {0xFF, 1, 0xFF, 0x00, 0xFF},
    };
    for (const Bytes& shape : storedShapes) {
        // Each shape behind a long plain run too, where the first drop moves
        // every byte after it.
        for (const std::size_t lead : {std::size_t{0}, std::size_t{300}}) {
            Bytes stored(lead, 0x42);
            stored.insert(stored.end(), shape.begin(), shape.end());
            for (const bool afterFF : {false, true}) {
                for (std::size_t length = 0; length <= stored.size(); ++length) {
                    SCOPED_TRACE(testing::Message() << "lead " << lead << ", after FF " << afterFF
                                                    << ", length " << length);
                    PictureItem item;
                    item.coding = PictureCoding::Unsynchronised;
                    item.length = static_cast<std::int32_t>(length);
                    item.storedLength = stored.size();
                    item.afterFF = afterFF;
                    Bytes buffer = stored;
                    const auto got = DecodeInPlace(item, buffer);
                    const auto want = ByteAtATime(stored, length, afterFF);
                    ASSERT_EQ(got.has_value(), want.has_value());
                    if (got) {
                        ASSERT_EQ(*got, length);
                        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), *want);
                    }
                }
            }
        }
    }
}

} // namespace

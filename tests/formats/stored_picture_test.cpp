// A picture read in one piece from where the listing found it and decoded in
// place is the picture the walk's own copy delivers.
#include "formats/stored_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/cover_finder.h"
#include "tests/formats/container_builder.h"
#include "tests/support/id3_fixture.h"

namespace {

// ID3v2.3 section 5, as writers that unsynchronise every FF apply it.
ByteString Unsynchronised(const ByteString& plain) {
    ByteString out;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        out.push_back(plain[i]);
        if (plain[i] == 0xFF)
            out.push_back(0);
    }
    return out;
}

ByteString WithFFs(std::size_t length) {
    ByteString picture = PictureBytes(length, 3);
    for (std::size_t i = 0; i < picture.size(); i += 7)
        picture[i] = 0xFF;
    picture.back() = 0xFF; // a last FF whose 00 lies behind the picture
    return picture;
}

TEST(StoredPicture, OneReadDecodedInPlaceIsTheCopy) {
    const ByteString picture = WithFFs(300);
    const ByteString frames = Frame(3, "APIC", ApicBody(picture, 3));
    const ByteString unsynced = Unsynchronised(frames);
    struct Case {
        const char* label;
        ByteString file;
        PictureCoding coding;
    } cases[] = {
        {"plain", Tag(3, frames), PictureCoding::Plain},
        {"tag unsynchronised",
         [&] {
             ByteString tag = TagHeader(3, static_cast<std::uint32_t>(unsynced.size()), 0x80);
             Append(tag, unsynced);
             return tag;
         }(),
         PictureCoding::Unsynchronised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ByteSource source = BufferSource(c.file);
        const CoverLocation where = FindCover(source, {});
        ASSERT_EQ(where.status, CoverStatus::Found);
        const PictureItem& item = where.cover.item;
        EXPECT_EQ(item.coding, c.coding);
        const auto span = StoredSpan(item);
        ASSERT_TRUE(span);
        ASSERT_LE(item.offset + *span, c.file.size());
        std::vector<std::uint8_t> stored(c.file.begin() + static_cast<std::ptrdiff_t>(item.offset),
                                         c.file.begin() +
                                             static_cast<std::ptrdiff_t>(item.offset + *span));
        const auto decoded = DecodeInPlace(item, stored);
        ASSERT_EQ(decoded, picture.size());
        stored.resize(*decoded);
        EXPECT_EQ(ByteString(stored.begin(), stored.end()), picture);
        // The header in front is the frame's, up to the picture's first byte.
        EXPECT_EQ(item.header.offset, 10u);
        EXPECT_EQ(item.header.offset + item.header.size, item.offset);
        // Stored bytes one short decode to no picture.
        stored.assign(c.file.begin() + static_cast<std::ptrdiff_t>(item.offset),
                      c.file.begin() + static_cast<std::ptrdiff_t>(item.offset + *span - 1));
        EXPECT_FALSE(DecodeInPlace(item, stored));
    }
}

// A compressed frame (ID3v2.3 section 3.3.1), with the other formats on: its
// zlib stream read in one piece inflates to the picture, and to nothing when
// it is cut or inflates to more than the listing found.
TEST(StoredPicture, ACompressedFrameInflatesFromOneRead) {
    const ByteString picture = WithFFs(3000);
    const ByteString body = ApicBody(picture, 3, "image/png", "front");
    const Data compressed = CompressedFrameBody(body);
    ASSERT_FALSE(compressed.empty());
    ByteString frame = Frame(3, "APIC", compressed);
    frame[9] = 0x80;
    const ByteString file = Tag(3, frame);
    ByteSource source = BufferSource(file);
    const CoverLocation where = FindCover(source, {{.compressedFrames = true}, true});
    ASSERT_EQ(where.status, CoverStatus::Found);
    const PictureItem& item = where.cover.item;
    ASSERT_EQ(item.coding, PictureCoding::Deflated);
    EXPECT_FALSE(DecodesInPlace(item.coding));
    const auto span = StoredSpan(item);
    ASSERT_TRUE(span);
    const auto stored = [&](std::uint64_t count) {
        return ByteString(file.begin() + static_cast<std::ptrdiff_t>(item.offset),
                          file.begin() + static_cast<std::ptrdiff_t>(item.offset + count));
    };
    std::vector<std::uint8_t> into(picture.size());
    ASSERT_TRUE(InflateStored(item, stored(*span), into));
    EXPECT_EQ(ByteString(into.begin(), into.end()), picture);
    EXPECT_FALSE(InflateStored(item, stored(*span - 1), into));
    PictureItem shorter = item;
    --shorter.length;
    std::vector<std::uint8_t> fewer(picture.size() - 1);
    EXPECT_FALSE(InflateStored(shorter, stored(*span), fewer));
}

TEST(StoredPicture, OggItemsOfUnknownPagesAreLeftToTheWalk) {
    for (const PictureCoding coding : {PictureCoding::OggBase64, PictureCoding::OggPacket}) {
        PictureItem item;
        item.coding = coding;
        item.length = 10;
        item.storedLength = 38;
        EXPECT_FALSE(StoredSpan(item));
    }
}

} // namespace

// Writes ID3v2 tags byte by byte on top of the shared tag fixture, and runs
// the locator over them the way a caller would, on a heap block of exactly
// the file's size so that the sanitizers see any read past its end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "id3/picture_locator.h"
#include "tests/support/picture_copy.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/memory_file.h"

class TagBuilder {
public:
    TagBuilder& Text(std::string_view text) {
        AppendText(bytes_, text);
        return *this;
    }
    TagBuilder& Raw(std::initializer_list<std::uint8_t> raw) {
        Append(bytes_, raw);
        return *this;
    }
    TagBuilder& Bytes(const ByteString& raw) {
        Append(bytes_, raw);
        return *this;
    }
    // A frame whose body is `fields` and then `pictureLength` picture bytes.
    TagBuilder& FieldsThenPicture(std::uint8_t major, std::string_view id, const ByteString& fields,
                                  std::size_t pictureLength, std::uint8_t seed = 1) {
        FrameHeader(major, id, static_cast<std::uint32_t>(fields.size() + pictureLength));
        return Bytes(fields).Picture(pictureLength, seed);
    }
    TagBuilder& BigEndian(std::uint32_t value, int width) {
        AppendBigEndian(bytes_, value, width);
        return *this;
    }
    TagBuilder& Zeros(std::size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    TagBuilder& Picture(std::size_t n, std::uint8_t seed = 1) {
        pictureAt = bytes_.size();
        Append(bytes_, NonZeroPictureBytes(n, seed));
        return *this;
    }

    TagBuilder& Header(std::uint8_t major, std::uint8_t flags, std::uint32_t tagSize,
                       std::uint8_t revision = 0) {
        Append(bytes_, TagHeader(major, tagSize, flags, "ID3", revision));
        return *this;
    }
    // 10 bytes for versions 3 and 4, the 6-byte version 2 layout otherwise.
    TagBuilder& FrameHeader(std::uint8_t major, std::string_view id, std::uint32_t frameSize) {
        Append(bytes_, ::FrameHeader(major, id, frameSize));
        return *this;
    }
    struct Apic {
        std::uint8_t type = 3;
        std::size_t pictureLength = 200;
        std::string_view mime = "image/jpeg";
        std::string_view description = "";
        std::string_view id = "APIC";
        std::uint8_t seed = 1;
    };
    TagBuilder& ApicFrame(std::uint8_t major, const Apic& f) {
        const ByteString picture = NonZeroPictureBytes(f.pictureLength, f.seed);
        return PictureFrame(major, f.id, ApicBody(picture, f.type, f.mime, f.description),
                            picture.size());
    }
    struct Pic {
        std::uint8_t type = 0;
        std::size_t pictureLength = 200;
        std::string_view description = "";
        std::string_view id = "PIC";
        std::uint8_t seed = 1;
    };
    TagBuilder& PicFrame(std::uint8_t major, const Pic& f) {
        const ByteString picture = NonZeroPictureBytes(f.pictureLength, f.seed);
        return PictureFrame(major, f.id, PicBody(picture, f.type, "JPG", f.description),
                            picture.size());
    }

    std::uint64_t Offset() const { return bytes_.size(); }
    const ByteString& Data() const { return bytes_; }

    // Where the last picture began.
    std::uint64_t pictureAt = 0;

private:
    // The body ends in the picture.
    TagBuilder& PictureFrame(std::uint8_t major, std::string_view id, const ByteString& body,
                             std::size_t pictureLength) {
        Append(bytes_, Frame(major, id, body));
        pictureAt = bytes_.size() - pictureLength;
        return *this;
    }

    ByteString bytes_;
};

// The tag of the worked example: a 5-letter title, then a front cover of 200
// bytes at offset 50, then 50 bytes of padding; 300 bytes in all.
inline TagBuilder WorkedExample(std::uint8_t pictureType = 3) {
    TagBuilder tag;
    tag.Header(3, 0, 290).FrameHeader(3, "TIT2", 6).Raw({0}).Text("Title");
    tag.ApicFrame(3, {.type = pictureType}).Zeros(50);
    return tag;
}

inline ByteString Patched(ByteString bytes, std::size_t offset,
                          std::initializer_list<std::uint8_t> raw) {
    std::memcpy(bytes.data() + offset, raw.begin(), raw.size());
    return bytes;
}

inline ByteString Truncated(ByteString bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// What a test expects: no picture, and why; or the `length` file bytes from `offset`.
struct Expected {
    WalkEnd reason = WalkEnd::NoPictureFrame;
    std::uint64_t offset = 0;
    std::int32_t length = 0;
};

inline Expected NoPicture(WalkEnd why) {
    return {why, 0, 0};
}
inline Expected PictureAt(std::uint64_t offset, std::int32_t length) {
    return {WalkEnd::Found, offset, length};
}

inline std::ostream& operator<<(std::ostream& os, WalkEnd end) {
    constexpr const char* kNames[] = {
        "Found",      "NotATag",         "HeaderCut",  "Version4Off",    "FrameCut",
        "PictureCut", "PictureTooLarge", "ReadFailed", "NoPictureFrame", "NotStored",
        "NoRoom",     "TypeNotAccepted", "Link"};
    const auto i = static_cast<std::size_t>(end);
    return i < std::size(kNames) ? os << kNames[i] : os << "WalkEnd(" << i << ")";
}

inline std::ostream& operator<<(std::ostream& os, LocateStatus status) {
    switch (status) {
    case LocateStatus::NoPicture:
        return os << "NoPicture";
    case LocateStatus::Found:
        return os << "Found";
    case LocateStatus::ReadError:
        return os << "ReadError";
    }
    return os << "LocateStatus(" << static_cast<int>(status) << ")";
}

// The file read on demand, in the smallest window a reader may have and with
// a read-ahead of one byte, so that every field crosses a window's edge.
inline void ExpectFoundThroughReader(const ByteString& file, const Expected& expected,
                                     const WalkOptions& options = {}) {
    std::uint8_t window[kMaxSlice];
    ByteSource reader =
        ReaderSource(file.size(), window, kReadFromBytes, const_cast<ByteString*>(&file), 1);
    const PictureLocation got = FindPicture(reader, options);
    EXPECT_FALSE(SourceFailed(reader));
    EXPECT_EQ(got.reason, expected.reason) << "through a reader";
    EXPECT_EQ(got.length, expected.length) << "through a reader";
    if (got.reason != WalkEnd::Found || expected.reason != WalkEnd::Found)
        return;
    EXPECT_EQ(got.offset, expected.offset) << "through a reader";
    ByteString copy(static_cast<std::size_t>(got.length), 0);
    ASSERT_TRUE(SourceCopy(reader, got.offset, copy));
    EXPECT_EQ(copy, ByteString(file.begin() + static_cast<std::ptrdiff_t>(expected.offset),
                               file.begin() + static_cast<std::ptrdiff_t>(expected.offset) +
                                   expected.length));
}

inline void ExpectLocated(const ByteString& file, const Expected& expected,
                          const WalkOptions& options = {}) {
    ExpectFoundThroughReader(file, expected, options);
    const std::size_t size = file.size();
    auto exact = std::make_unique<std::uint8_t[]>(size);
    if (size != 0)
        std::memcpy(exact.get(), file.data(), size);
    const LocatedPicture got = LocatePicture(Bytes(exact.get(), size), options);

    const bool found = expected.reason == WalkEnd::Found;
    EXPECT_EQ(got.status == CopyStatus::Found, found);
    EXPECT_EQ(got.length, expected.length);
    EXPECT_EQ(got.block != nullptr, found);
    if (got.status != CopyStatus::Found || !found || got.length != expected.length || !got.block)
        return;
    const ByteString want(file.begin() + static_cast<std::ptrdiff_t>(expected.offset),
                          file.begin() + static_cast<std::ptrdiff_t>(expected.offset) +
                              expected.length);
    const ByteString have(got.block.get(), got.block.get() + got.length);
    EXPECT_EQ(have, want) << "picture bytes differ from the file's bytes at " << expected.offset;
}

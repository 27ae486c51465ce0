// Writes ID3v2 tags byte by byte, and runs the locator over them the way a
// caller would, on a heap block of exactly the file's size so that the
// sanitizers see any read past its end.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "id3/picture_locator.h"

using TagBytes = std::vector<std::uint8_t>;

class TagBuilder {
public:
    TagBuilder& Text(std::string_view text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    TagBuilder& Raw(std::initializer_list<std::uint8_t> raw) {
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
        return *this;
    }
    TagBuilder& BigEndian(std::uint32_t value, int width) {
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        return *this;
    }
    TagBuilder& Syncsafe(std::uint32_t value) {
        for (int shift = 21; shift >= 0; shift -= 7)
            bytes_.push_back(static_cast<std::uint8_t>((value >> shift) & 0x7F));
        return *this;
    }
    TagBuilder& Zeros(std::size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    // Never zero and never repeating soon, so a copy shifted by a byte differs.
    TagBuilder& Picture(std::size_t n, std::uint8_t seed = 1) {
        pictureAt = bytes_.size();
        for (std::size_t i = 0; i < n; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(1 + (seed + i * 31) % 251));
        return *this;
    }

    TagBuilder& Header(std::uint8_t major, std::uint8_t flags, std::uint32_t tagSize,
                       std::uint8_t revision = 0) {
        return Text("ID3").Raw({major, revision, flags}).Syncsafe(tagSize);
    }
    // 10 bytes for versions 3 and 4, the 6-byte version 2 layout otherwise.
    TagBuilder& FrameHeader(std::uint8_t major, std::string_view id, std::uint32_t frameSize) {
        if (major == 3)
            return Text(id).BigEndian(frameSize, 4).Raw({0, 0});
        if (major == 4)
            return Text(id).Syncsafe(frameSize).Raw({0, 0});
        return Text(id).BigEndian(frameSize, 3);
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
        const auto size =
            static_cast<std::uint32_t>(f.mime.size() + f.description.size() + 4 + f.pictureLength);
        return FrameHeader(major, f.id, size)
            .Raw({0})
            .Text(f.mime)
            .Raw({0, f.type})
            .Text(f.description)
            .Raw({0})
            .Picture(f.pictureLength, f.seed);
    }
    struct Pic {
        std::uint8_t type = 0;
        std::size_t pictureLength = 200;
        std::string_view description = "";
        std::string_view id = "PIC";
        std::uint8_t seed = 1;
    };
    TagBuilder& PicFrame(std::uint8_t major, const Pic& f) {
        const auto size = static_cast<std::uint32_t>(f.description.size() + 6 + f.pictureLength);
        return FrameHeader(major, f.id, size)
            .Raw({0})
            .Text("JPG")
            .Raw({f.type})
            .Text(f.description)
            .Raw({0})
            .Picture(f.pictureLength, f.seed);
    }

    std::uint64_t Offset() const { return bytes_.size(); }
    const TagBytes& Data() const { return bytes_; }

    // Where the last Picture() began.
    std::uint64_t pictureAt = 0;

private:
    TagBytes bytes_;
};

// The tag of the worked example: a 5-letter title, then a front cover of 200
// bytes at offset 50, then 50 bytes of padding; 300 bytes in all.
inline TagBuilder WorkedExample(std::uint8_t pictureType = 3) {
    TagBuilder tag;
    tag.Header(3, 0, 290).FrameHeader(3, "TIT2", 6).Raw({0}).Text("Title");
    tag.ApicFrame(3, {.type = pictureType}).Zeros(50);
    return tag;
}

inline TagBytes Patched(TagBytes bytes, std::size_t offset,
                        std::initializer_list<std::uint8_t> raw) {
    std::memcpy(bytes.data() + offset, raw.begin(), raw.size());
    return bytes;
}

inline TagBytes Truncated(TagBytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// What a test expects: no picture, or the `length` file bytes from `offset`.
struct Expected {
    LocateStatus status = LocateStatus::NoPicture;
    std::uint64_t offset = 0;
    std::int32_t length = 0;
};

inline Expected NoPicture() {
    return {};
}
inline Expected PictureAt(std::uint64_t offset, std::int32_t length) {
    return {LocateStatus::Found, offset, length};
}

inline std::ostream& operator<<(std::ostream& os, LocateStatus status) {
    switch (status) {
    case LocateStatus::NoPicture:
        return os << "NoPicture";
    case LocateStatus::Found:
        return os << "Found";
    case LocateStatus::OutOfMemory:
        return os << "OutOfMemory";
    }
    return os << "LocateStatus(" << static_cast<int>(status) << ")";
}

inline void ExpectLocated(const TagBytes& file, const Expected& expected) {
    const std::size_t size = file.size();
    auto exact = std::make_unique<std::uint8_t[]>(size);
    if (size != 0)
        std::memcpy(exact.get(), file.data(), size);
    const LocatedPicture got = LocatePicture(Bytes(exact.get(), size));

    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.length, expected.length);
    EXPECT_EQ(got.block != nullptr, expected.status == LocateStatus::Found);
    if (got.status != LocateStatus::Found || expected.status != LocateStatus::Found ||
        got.length != expected.length || !got.block)
        return;
    const TagBytes want(file.begin() + static_cast<std::ptrdiff_t>(expected.offset),
                        file.begin() + static_cast<std::ptrdiff_t>(expected.offset) +
                            expected.length);
    const TagBytes have(got.block.get(), got.block.get() + got.length);
    EXPECT_EQ(have, want) << "picture bytes differ from the file's bytes at " << expected.offset;
}

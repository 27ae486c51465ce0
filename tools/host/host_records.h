// The entry records as a host reads them: each field at the host's own byte
// offset for this build. The plug-in's record declarations are not included,
// so that a layout slip shows up as a failure instead of agreeing with itself.
#pragma once

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/host/ansi_text.h"

namespace host {

constexpr bool kIs64 = sizeof(void*) == 8;

// Where each field of a record lies, in the host's layout for this build.
struct RecordLayout {
    std::size_t position, compsize, filesize, timestamp, path, filename, crc, size;
    std::size_t integerBytes; // position, compsize, filesize, timestamp
    std::size_t unitBytes;    // one character of path and filename
};
constexpr std::size_t kTextUnits = 200;
constexpr RecordLayout kNarrowLayout = kIs64 ? RecordLayout{8, 16, 24, 32, 40, 240, 440, 448, 8, 1}
                                             : RecordLayout{8, 12, 16, 20, 24, 224, 424, 428, 4, 1};
constexpr RecordLayout kWideLayout = kIs64 ? RecordLayout{8, 16, 24, 32, 40, 440, 840, 848, 8, 2}
                                           : RecordLayout{8, 12, 16, 20, 24, 424, 824, 828, 4, 2};

inline std::uint64_t ReadUnsigned(const std::uint8_t* at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | at[i];
    return value;
}

inline std::int64_t ReadSigned(const std::uint8_t* at, std::size_t width) {
    const std::uint64_t value = ReadUnsigned(at, width);
    if (width == 8)
        return static_cast<std::int64_t>(value);
    const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
    return static_cast<std::int64_t>((value ^ sign) - sign);
}

inline void WriteUnsigned(std::uint8_t* at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i, value >>= 8)
        at[i] = static_cast<std::uint8_t>(value);
}

// One record as the host reads it.
struct Entry {
    std::array<std::uint8_t, 8> method{};
    std::uint64_t position = 0;
    std::uint64_t compsize = 0;
    std::uint64_t filesize = 0;
    std::int64_t timestamp = 0;
    std::wstring path;                      // narrow records: widened from the ANSI code page
    std::wstring filename;                  // likewise
    std::string narrowPath, narrowFilename; // narrow records only: the stored bytes
    std::uint32_t crc = 0;
    std::uint32_t padding = 0; // the four bytes behind crc, 64-bit build only
    bool terminated = true;    // both texts end inside their fields
    bool zeroBehindTexts = true;

    bool MethodIs(const char* text) const {
        std::array<std::uint8_t, 8> expected{};
        std::memcpy(expected.data(), text, std::strlen(text));
        return method == expected;
    }
};

namespace records_detail {

// Reads a zero-terminated text of up to 200 units; notes whether the
// terminator was found and whether only zeros follow it.
inline std::basic_string<std::uint16_t> ReadUnits(const std::uint8_t* at, std::size_t unitBytes,
                                                  bool& terminated, bool& zeroBehind) {
    std::basic_string<std::uint16_t> units;
    std::size_t i = 0;
    for (; i < kTextUnits; ++i) {
        const auto unit = static_cast<std::uint16_t>(ReadUnsigned(at + i * unitBytes, unitBytes));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    if (i == kTextUnits)
        terminated = false;
    for (std::size_t b = (i + 1) * unitBytes; b < kTextUnits * unitBytes; ++b) {
        if (at[b] != 0)
            zeroBehind = false;
    }
    return units;
}

} // namespace records_detail

inline Entry ReadEntry(const std::uint8_t* record, const RecordLayout& layout) {
    using records_detail::ReadUnits;
    Entry entry;
    std::memcpy(entry.method.data(), record, entry.method.size());
    entry.position = ReadUnsigned(record + layout.position, layout.integerBytes);
    entry.compsize = ReadUnsigned(record + layout.compsize, layout.integerBytes);
    entry.filesize = ReadUnsigned(record + layout.filesize, layout.integerBytes);
    entry.timestamp = ReadSigned(record + layout.timestamp, layout.integerBytes);
    entry.crc = static_cast<std::uint32_t>(ReadUnsigned(record + layout.crc, 4));
    if (layout.size > layout.crc + 4)
        entry.padding = static_cast<std::uint32_t>(ReadUnsigned(record + layout.crc + 4, 4));

    const auto path =
        ReadUnits(record + layout.path, layout.unitBytes, entry.terminated, entry.zeroBehindTexts);
    const auto filename = ReadUnits(record + layout.filename, layout.unitBytes, entry.terminated,
                                    entry.zeroBehindTexts);
    if (layout.unitBytes == 2) {
        entry.path.assign(path.begin(), path.end());
        entry.filename.assign(filename.begin(), filename.end());
    } else {
        entry.narrowPath.assign(path.begin(), path.end());
        entry.narrowFilename.assign(filename.begin(), filename.end());
        entry.path = FromAnsi(entry.narrowPath);
        entry.filename = FromAnsi(entry.narrowFilename);
    }
    return entry;
}

// A listing ends at the first record whose method begins with a zero byte.
inline bool IsTerminatorAt(const std::uint8_t* record) {
    return record[0] == 0;
}

// The records of a listing block up to its terminator, within the block.
inline std::vector<Entry> ListedEntries(HLOCAL listing, const RecordLayout& layout) {
    std::vector<Entry> entries;
    const auto* block = static_cast<const std::uint8_t*>(listing);
    const std::size_t size = ::LocalSize(listing);
    for (std::size_t at = 0; at + layout.size <= size && !IsTerminatorAt(block + at);
         at += layout.size)
        entries.push_back(ReadEntry(block + at, layout));
    return entries;
}

// The listing block's bytes with the first entry's timestamp and name
// blanked: what a listing from memory and one of a file with the same bytes
// have in common.
inline std::vector<std::uint8_t> ListingWithoutNameAndTime(HLOCAL listing,
                                                           const RecordLayout& layout) {
    const auto* first = static_cast<const std::uint8_t*>(listing);
    std::vector<std::uint8_t> bytes(first, first + ::LocalSize(listing));
    if (bytes.size() >= layout.size) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(layout.timestamp),
                    layout.integerBytes, 0);
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(layout.filename),
                    kTextUnits * layout.unitBytes, 0);
    }
    return bytes;
}

// The host's own record, filled with `fill`, with guard bytes behind it.
class HostRecord {
public:
    static constexpr std::uint8_t kSentinel = 0xA5;
    static constexpr std::size_t kGuard = 16;

    explicit HostRecord(const RecordLayout& layout, std::uint8_t fill = kSentinel)
        : layout_(layout), fill_(fill), bytes_(layout.size + kGuard, fill) {}

    void* data() { return bytes_.data(); }
    void SetPosition(std::uint64_t position) {
        WriteUnsigned(bytes_.data() + layout_.position, position, layout_.integerBytes);
    }
    Entry Read() const { return ReadEntry(bytes_.data(), layout_); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool GuardIntact() const {
        return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(layout_.size), bytes_.end(),
                           [this](std::uint8_t b) { return b == fill_; });
    }

private:
    RecordLayout layout_;
    std::uint8_t fill_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace host

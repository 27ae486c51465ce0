#include <windows.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/archive_query.h"
#include "win32/local_memory.h"
#include "catalogue/records.h"
#include "tests/support/record_fields.h"

namespace {

using Raw = std::vector<std::uint8_t>;

// Copies padding along with the fields, so a record has to be zeroed before it is filled or the
// check of unclaimed bytes would see leftovers.
template <typename Record> Raw BytesOf(const Record& record) {
    Raw raw(sizeof(Record));
    std::memcpy(raw.data(), &record, sizeof(Record));
    return raw;
}

// Goes from the highest byte down, so the bytes 11 22 read at width 2 give 0x22 and then 0x2211. A
// range that runs past the end throws from at() instead of reading stray memory.
std::uint64_t ReadLittleEndian(const Raw& raw, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | raw.at(offset + i);
    return value;
}

struct FieldPlace {
    const char* field;
    std::size_t offset32;
    std::size_t offset64;
    std::size_t width32;
    std::size_t width64;
    std::uint64_t value; // as its width reads it
};

// One build checks only its own column of the tables; the other column needs a build of the other
// width.
std::size_t Pick(std::size_t in32, std::size_t in64) {
    return kIs64 ? in64 : in32;
}

// Every field set to a value that tells it apart, on a zeroed record, so the
// bytes between and behind the fields show up as well.
template <typename Record> Record DistinctRecord(std::size_t textUnitBytes) {
    Record record;
    std::memset(&record, 0, sizeof record);
    // Eight bytes take in the closing NUL, so the whole of method is written.
    std::memcpy(record.method, "METHOD7", 8);
    record.position = static_cast<std::uintptr_t>(0x8877665544332211ull);
    record.compsize = static_cast<std::uintptr_t>(0x1827364554637281ull);
    record.filesize = static_cast<std::uintptr_t>(0x0F1E2D3C4B5A6978ull);
    record.timestamp = -2;
    record.crc = 0xA1B2C3D4u;
    // The last unit of each text, so a text that is too short or misplaced
    // lands elsewhere.
    const std::size_t units = sizeof record.path / textUnitBytes;
    record.path[0] = 'p';
    record.path[units - 1] = 'P';
    record.filename[0] = 'f';
    record.filename[units - 1] = 'F';
    return record;
}

// The fields ahead of the texts lie alike in both forms.
std::vector<FieldPlace> PlacesWithTexts(std::initializer_list<FieldPlace> texts) {
    // In a 32-bit build the pointer-sized fields keep only their low half: position becomes
    // 0x44332211 and a timestamp of -2 becomes 0xFFFFFFFE.
    const std::uint64_t pointerMask = kIs64 ? ~0ull : 0xFFFFFFFFull;
    std::vector<FieldPlace> places = {
        {"method", 0, 0, 8, 8, 0x0037444F4854454Dull},
        {"position", 8, 8, 4, 8, 0x8877665544332211ull & pointerMask},
        {"compsize", 12, 16, 4, 8, 0x1827364554637281ull & pointerMask},
        {"filesize", 16, 24, 4, 8, 0x0F1E2D3C4B5A6978ull & pointerMask},
        {"timestamp", 20, 32, 4, 8, static_cast<std::uint64_t>(-2) & pointerMask},
    };
    places.insert(places.end(), texts);
    return places;
}

// Each text is 200 units of two bytes. In the 32-bit form path starts at 24 and takes 400 bytes,
// so its last unit is 398 bytes in, filename starts at 424 and crc at 824.
std::vector<FieldPlace> WidePlaces() {
    return PlacesWithTexts({
        {"path first unit", 24, 40, 2, 2, 'p'},
        {"path last unit", 24 + 398, 40 + 398, 2, 2, 'P'},
        {"filename first unit", 424, 440, 2, 2, 'f'},
        {"filename last unit", 424 + 398, 440 + 398, 2, 2, 'F'},
        {"crc", 824, 840, 4, 4, 0xA1B2C3D4u},
    });
}

std::vector<FieldPlace> NarrowPlaces() {
    return PlacesWithTexts({
        {"path first char", 24, 40, 1, 1, 'p'},
        {"path last char", 24 + 199, 40 + 199, 1, 1, 'P'},
        {"filename first char", 224, 240, 1, 1, 'f'},
        {"filename last char", 224 + 199, 240 + 199, 1, 1, 'F'},
        {"crc", 424, 440, 4, 4, 0xA1B2C3D4u},
    });
}

void ExpectLayout(const Raw& raw, const std::vector<FieldPlace>& places, std::size_t size32,
                  std::size_t size64) {
    // Must stop here on a mismatch, since the offsets below are only valid for a record of the
    // expected size.
    ASSERT_EQ(raw.size(), Pick(size32, size64));
    std::vector<bool> claimed(raw.size(), false);
    for (const FieldPlace& place : places) {
        const std::size_t offset = Pick(place.offset32, place.offset64);
        const std::size_t width = Pick(place.width32, place.width64);
        EXPECT_EQ(ReadLittleEndian(raw, offset, width), place.value)
            << place.field << " at offset " << offset;
        for (std::size_t i = 0; i < width; ++i)
            claimed[offset + i] = true;
    }
    // Nothing else of the record may be set: no field sits anywhere else,
    // and the 64-bit padding behind crc stays zero.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (!claimed[i]) {
            EXPECT_EQ(raw[i], 0) << "byte " << i;
        }
    }
}

TEST(EntryRecords, WideFieldsSitAtTheHostsOffsets) {
    // The 32-bit record ends right after crc, at 824 + 4 = 828. In 64 bits crc ends at 844 and
    // 8-byte alignment rounds the size up to 848.
    ExpectLayout(BytesOf(DistinctRecord<fileInfoW>(2)), WidePlaces(), 828, 848);
}

TEST(EntryRecords, NarrowFieldsSitAtTheHostsOffsets) {
    ExpectLayout(BytesOf(DistinctRecord<fileInfo>(1)), NarrowPlaces(), 428, 448);
}

TEST(EntryRecords, ArraysStandBackToBack) {
    fileInfoW pair[2];
    std::memset(pair, 0, sizeof pair);
    pair[1].crc = 0x11223344u;
    Raw raw(sizeof pair);
    std::memcpy(raw.data(), pair, sizeof pair);
    // The second record starts one full size in, tail padding included, so its crc lies at 1652 or
    // 1688.
    EXPECT_EQ(sizeof pair, Pick(1656, 1696));
    EXPECT_EQ(ReadLittleEndian(raw, Pick(828 + 824, 848 + 840), 4), 0x11223344u);
}

TEST(EntryRecords, OnlyTheFirstByteOfMethodEndsAnArray) {
    fileInfoW entry = ZeroRecord();
    std::memcpy(entry.method, "jpeg", 4);
    EXPECT_FALSE(IsTerminator(entry));

    fileInfoW terminator = ZeroRecord();
    // memcpy is needed because a string copy would stop at the leading zero. The later method
    // bytes and the other fields set here are non-zero, so only that first byte can make this a
    // terminator.
    std::memcpy(terminator.method, "\0peg", 4);
    terminator.position = 7;
    terminator.compsize = 7;
    terminator.filesize = 7;
    terminator.timestamp = 7;
    terminator.crc = 7;
    std::wcscpy(terminator.filename, L"after.jpg");
    EXPECT_TRUE(IsTerminator(terminator));

    fileInfoW behind = ZeroRecord();
    std::memcpy(behind.method, "jpeg", 4);
    behind.position = 7;
    std::wcscpy(behind.filename, L"behind.jpg");

    // The entry search sees the all-zero "jpeg" record and stops at the
    // terminator, never reaching the record behind it.
    const std::vector<fileInfoW> listing = {entry, terminator, behind};
    struct Case {
        const wchar_t* filename;
        std::uintptr_t position;
        bool found;
    };
    // The first key fits the entry ahead of the terminator. Each of the others asks for a position
    // or name found only in the terminator or behind it, so nothing may be selected.
    const Case cases[] = {
        {L"", 0, true},
        {L"", 7, false},
        {L"after.jpg", 0, false},
        {L"behind.jpg", 0, false},
    };
    for (const Case& c : cases) {
        EntryKey key;
        key.name = c.filename;
        key.position = c.position;
        const fileInfoW* selected = SelectEntry(listing, key);
        EXPECT_EQ(selected != nullptr, c.found)
            << "filename '" << c.filename << "', position " << c.position;
        if (selected) {
            // The listing holds copies, so the selected record is recognised by its bytes and not
            // by its address.
            EXPECT_EQ(std::memcmp(selected, &entry, sizeof entry), 0);
        }
    }
}

TEST(EntryRecords, ARecordOfAllZeroIsAnEmptyArray) {
    // The terminator is at index 0, so the listing counts as empty although the vector has one
    // element.
    const std::vector<fileInfoW> listing = {ZeroRecord()};
    EXPECT_EQ(SelectEntry(listing, EntryKey{}), nullptr);
    EXPECT_TRUE(ListingEntries(listing).empty());
}

} // namespace

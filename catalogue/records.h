// The entry records exchanged with the host, and the result codes of the
// archive exports. Their layout is the host's: every offset is fixed.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "win32/local_memory.h"

// Every result is an answer some host will act on, so none may be dropped.
// This clang-format takes the attribute for an initialiser and packs the
// names; kept one to a line by hand.
// clang-format off
enum class [[nodiscard]] ResultCode : std::int32_t {
    Success = 0,
    NotImplemented = -1,
    NoSuchEntry = -1, // the host reads every -1 alike
    UnknownFormat = 2,
    OutOfMemory = 4,
    ReadError = 6,
    WriteError = 9,
};
// clang-format on

constexpr int kRecordTextUnits = 200;

struct fileInfo {
    unsigned char method[8];
    std::uintptr_t position;
    std::uintptr_t compsize;
    std::uintptr_t filesize;
    std::intptr_t timestamp;
    char path[kRecordTextUnits];
    char filename[kRecordTextUnits];
    std::uint32_t crc;
};

struct fileInfoW {
    unsigned char method[8];
    std::uintptr_t position;
    std::uintptr_t compsize;
    std::uintptr_t filesize;
    std::intptr_t timestamp;
    wchar_t path[kRecordTextUnits];
    wchar_t filename[kRecordTextUnits];
    std::uint32_t crc;
};

// A listing ends at the first record whose method begins with a zero byte.
template <typename Record> constexpr bool IsTerminator(const Record& record) {
    return record.method[0] == 0;
}

constexpr bool kIs64 = sizeof(void*) == 8;

static_assert(offsetof(fileInfo, method) == 0);
static_assert(offsetof(fileInfo, position) == 8);
static_assert(offsetof(fileInfo, compsize) == (kIs64 ? 16 : 12));
static_assert(offsetof(fileInfo, filesize) == (kIs64 ? 24 : 16));
static_assert(offsetof(fileInfo, timestamp) == (kIs64 ? 32 : 20));
static_assert(offsetof(fileInfo, path) == (kIs64 ? 40 : 24));
static_assert(offsetof(fileInfo, filename) == (kIs64 ? 240 : 224));
static_assert(offsetof(fileInfo, crc) == (kIs64 ? 440 : 424));
static_assert(sizeof(fileInfo) == (kIs64 ? 448 : 428));

static_assert(offsetof(fileInfoW, method) == 0);
static_assert(offsetof(fileInfoW, position) == 8);
static_assert(offsetof(fileInfoW, compsize) == (kIs64 ? 16 : 12));
static_assert(offsetof(fileInfoW, filesize) == (kIs64 ? 24 : 16));
static_assert(offsetof(fileInfoW, timestamp) == (kIs64 ? 32 : 20));
static_assert(offsetof(fileInfoW, path) == (kIs64 ? 40 : 24));
static_assert(offsetof(fileInfoW, filename) == (kIs64 ? 440 : 424));
static_assert(offsetof(fileInfoW, crc) == (kIs64 ? 840 : 824));
static_assert(sizeof(fileInfoW) == (kIs64 ? 848 : 828));

// A listing block: its records, the terminator among them.
using Listing = LocalArrayBlock<fileInfoW>;

constexpr std::size_t kListingRecords = 2; // the entry and the terminator

// The plug-in's own entry records compared field by field, for the tests of
// the catalogue, which build and read them as the plug-in's code does.
#pragma once

#include <cstddef>
#include <cstring>

#include "catalogue/records.h"

// Every byte zero, the padding behind crc too, so that whole records compare.
inline fileInfoW ZeroRecord() {
    fileInfoW record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// Every field; the padding behind crc belongs to whoever owns the record.
inline bool SameFields(const fileInfoW& a, const fileInfoW& b) {
    return std::memcmp(&a, &b, offsetof(fileInfoW, crc) + sizeof a.crc) == 0;
}

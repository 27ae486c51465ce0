// The checks of a listing and of a record that answer for one file, for the
// tests that run many files through the plug-in and gather what went wrong
// through `expect(ok, fault)` instead of stopping at the first fault.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "tools/host/ansi_text.h"
#include "tests/support/archive_calls.h"
#include "tools/host/host_records.h"

using FaultSink = std::function<void(bool ok, const std::string& fault)>;

struct RecordWants {
    std::size_t pictureSize = 0;
    std::wstring entry;         // the entry name, in the letter case listed
    bool zeroPathAndCrc = true; // also that path and crc are empty
};

// The record of the one entry: a "jpeg" entry at position 0, sized as the picture.
inline void CheckRecord(const host::Entry& record, host::Form form, const RecordWants& wants,
                        const std::string& where, const FaultSink& expect) {
    expect(std::memcmp(record.method.data(), "jpeg", 5) == 0, where + ": method is not jpeg");
    expect(record.position == 0, where + ": position is not 0");
    if (wants.zeroPathAndCrc)
        expect(record.crc == 0 && record.path.empty() && record.narrowPath.empty(),
               where + ": path or crc not zero");
    expect(record.filesize == wants.pictureSize && record.compsize == wants.pictureSize,
           where + ": sizes " + std::to_string(record.filesize) + "/" +
               std::to_string(record.compsize) + ", picture " + std::to_string(wants.pictureSize));
    const bool sameName = form == host::Form::Wide ? record.filename == wants.entry
                                                   : record.narrowFilename == ToAnsi(wants.entry);
    expect(sameName, where + ": wrong entry name");
}

// One entry and the terminator, the block exactly that long.
inline void CheckListing(HLOCAL listing, host::Form form, const RecordWants& wants,
                         const FaultSink& expect) {
    const host::RecordLayout& layout =
        form == host::Form::Wide ? host::kWideLayout : host::kNarrowLayout;
    if (!listing || ::LocalSize(listing) != 2 * layout.size) {
        expect(false, "listing is not one entry and the terminator");
        return;
    }
    const auto* block = static_cast<const std::uint8_t*>(listing);
    CheckRecord(host::ReadEntry(block, layout), form, wants, "listing", expect);
    expect(host::IsTerminatorAt(block + layout.size), "listing: no terminator after the entry");
}

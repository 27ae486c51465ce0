// Stands between the catalogue and the archive file in the test builds:
// counts the opens, by their sharing, and the reads, fails reads that touch
// a byte range, and runs a step of the test's own before a chosen read or
// open.
#pragma once

#include <cstdint>
#include <functional>

struct ArchiveFileSeam {
    int opens = 0;
    int opensWithoutWriters = 0; // of the opens, those that asked to shut writers out
    int reads = 0;
    std::uint64_t bytesRead = 0; // what the reads delivered
    // A read that touches [failFrom, failTo) fails; an empty range fails none.
    std::uint64_t failFrom = 0;
    std::uint64_t failTo = 0;
    int stepBeforeRead = -1; // the number of the read, from 0, that `step` precedes
    int stepBeforeOpen = -1; // or of the open
    std::function<void()> step;
};

// Reset by each test that uses it; the stand-in reads it on every call.
ArchiveFileSeam& FileSeam();

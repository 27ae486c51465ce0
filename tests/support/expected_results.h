// What the archive exports answer for a file, by what kind of file it is.
#pragma once

#include "tools/host/plugin_exports.h"

enum class FileKind {
    Cover,     // tagged, with a picture the plug-in takes
    NoPicture, // tagged, without one: an entry of size 0
    NotMp3,    // no "ID3" at the start, or under 8 bytes
    Missing,   // never created
};

// The answer of a listing, a record query or an extraction of position 0.
constexpr int ExpectedResult(FileKind kind) {
    switch (kind) {
    case FileKind::Cover:
    case FileKind::NoPicture:
        return kSuccess;
    case FileKind::NotMp3:
        return kUnknownFormat;
    case FileKind::Missing:
        return kReadError;
    }
    return kReadError;
}

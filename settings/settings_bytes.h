// A settings file's bytes, read whole and written whole.
#pragma once

#include <cstdint>
#include <span>

#include "win32/local_memory.h"

// The file's bytes when it is a disk file of at most 64 KiB; false for
// anything else (missing, a folder, locked, larger) and without memory.
// Settings are a few lines; anything larger is not ours, and is never handed
// to the profile functions, which would read it whole.
bool ReadSettingsBytes(const wchar_t* path, LocalArrayBlock<std::uint8_t>& bytes);

// A new file of these bytes, replacing any of that name.
bool WriteSettingsBytes(const wchar_t* path, std::span<const std::uint8_t> bytes);

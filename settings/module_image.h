// This module's own handle, for its resources and its path.
#pragma once

#include <windows.h>

// The linker's symbol for the start of this module's image: its handle,
// without a call that could name another module.
extern "C" IMAGE_DOS_HEADER __ImageBase;

inline HMODULE ThisModule() {
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

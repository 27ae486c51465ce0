// Conversions between the host's ANSI code page and UTF-16.
#pragma once

#include <windows.h>

#include "catalogue/records.h"

// False, and nothing usable in `wide`, when the text does not fit whole.
bool WidenText(LPCSTR text, wchar_t* wide, int units);
template <int Units> bool WidenName(LPCSTR text, wchar_t (&wide)[Units]) {
    return WidenText(text, wide, Units);
}

// Fills a zero-filled narrow record; texts too long for the host's fields are
// shortened at a character boundary, the entry name in front of its extension.
void NarrowFileInfo(const fileInfoW& wide, fileInfo& narrow);

// Conversions between the host's ANSI code page and UTF-16.
#pragma once

#include <windows.h>

#include "catalogue/records.h"

// False, and nothing usable in `wide`, when the text does not fit whole.
bool WidenText(LPCSTR text, wchar_t* wide, int units);
template <int Units> bool WidenName(LPCSTR text, wchar_t (&wide)[Units]) {
    return WidenText(text, wide, Units);
}

// True when the text converts to the ANSI code page and back unchanged. For
// texts of a record's field: false for any longer.
bool SpellsInAnsi(const wchar_t* text);

// Fills a zero-filled narrow record; texts too long for the host's fields are
// shortened at a character boundary, the entry name in front of its extension.
void NarrowFileInfo(const fileInfoW& wide, fileInfo& narrow);

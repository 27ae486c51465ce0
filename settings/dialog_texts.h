// The texts the settings and about dialogs show, from the module's string
// table in the user's UI language, each terminated in a local-memory block.
#pragma once

#include <windows.h>

#include <string_view>

#include "settings/local_text.h"

// By the user's UI language: FindResource and LoadString pick by the
// thread's language, whose rules differ between Wine and Windows.
LANGID DialogLanguage();

// A string of the table in `language`, not terminated; empty when there is
// none.
std::wstring_view LoadText(unsigned id, LANGID language);

// What the dialogs say of the settings file in use: its path, and a note
// when there is no file of that name yet. Both are empty when the file in use
// is not known (no memory), so that no other file is named.
struct FileInUseTexts {
    LocalText path;
    LocalText state;
};
FileInUseTexts DescribeFileInUse(LANGID language);

// The other formats' box: its sentence around the short names of the
// container table's rows, in the table's order, so that a new row needs no
// edit here; empty without memory.
LocalText DescribeOtherFormats(LANGID language);

// A message box's text, the string `text` over `path`, and its caption;
// either empty without memory.
struct MessageTexts {
    LocalText text;
    LocalText caption;
};
MessageTexts DescribeSave(unsigned text, LANGID language, const LocalText& path);

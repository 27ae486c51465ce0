// Where the plug-in's settings file is: made from the module's own path and
// from %APPDATA%, either of which may be long.
#pragma once

#include <string_view>

#include "win32/local_memory.h"
#include "settings/local_text.h"

// What the two places a settings file may be are made from.
struct SettingsPlaces {
    LocalArrayBlock<wchar_t> module;  // holds `stem` and `base`
    LocalArrayBlock<wchar_t> appData; // holds `roaming`
    std::wstring_view stem, base;     // the module's path and name without the extension
    std::wstring_view roaming;        // the user's roaming application data folder, if set
};

// False when the module's path or %APPDATA% could not be had (no memory, or
// no module path): then no place is known, and none is guessed.
bool FindPlaces(SettingsPlaces& places);

// `<stem>.ini` and `%APPDATA%\vellic\<base>.ini`, each followed by `tail`;
// no text without memory, or for a path past the longest Windows takes. The
// per-user one is also none when %APPDATA% is not set.
LocalText BesidePath(const SettingsPlaces& places, std::wstring_view tail = {});
LocalText PerUserPath(const SettingsPlaces& places, std::wstring_view tail = {});
LocalText PerUserFolder(const SettingsPlaces& places);

// A name beside the file of `perUser`'s place, of this process and this
// save, so that two viewers saving at once never write into one file.
LocalText TemporarySibling(const SettingsPlaces& places, bool perUser);

// The file the settings are read from now, whether or not it exists: the
// per-user file when anything of that name is there, else the one beside.
struct SettingsFileInUse {
    LocalText path;
    bool exists = false;
    bool perUser = false;
};
// False when a path could not be made: then which file is in use is not
// known, and the one beside never stands in for a per-user file.
bool FindFileInUse(const SettingsPlaces& places, SettingsFileInUse& inUse);
bool FindSettingsFile(SettingsFileInUse& inUse);

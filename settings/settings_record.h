// The plug-in's settings as one record, the table of its switches, and what
// a save of them gives: what every settings file names, none of them
// included.
#pragma once

#include <array>

#include "id3/picture_locator.h"
#include "settings/dialog_ids.h"

// Every switch is off by default: the described behaviour.
struct PluginSettings {
    WalkOptions walk;         // id3v24
    bool memoryInput = false; // memoryinput: listings of a file the host hands over in memory
    bool allFormats = false;  // allformats: the covers of FLAC, M4A, Ogg, ... files too
    bool allPictures = false; // allpictures: every picture in a file, not only the cover
};

// A switch as the settings file names it, as the settings dialog shows it,
// and where the record holds it.
struct SettingSwitch {
    const wchar_t* key; // in the section [vellic]
    int box;            // its check box in the settings dialog
    bool& (*field)(PluginSettings&);
};

// In the order a new settings file gets its lines.
inline constexpr std::array<SettingSwitch, 4> kSettingSwitches{{
    {L"id3v24", IDC_ID3V24, [](PluginSettings& s) -> bool& { return s.walk.id3v24; }},
    {L"memoryinput", IDC_MEMORYINPUT, [](PluginSettings& s) -> bool& { return s.memoryInput; }},
    {L"allformats", IDC_ALLFORMATS, [](PluginSettings& s) -> bool& { return s.allFormats; }},
    {L"allpictures", IDC_ALLPICTURES, [](PluginSettings& s) -> bool& { return s.allPictures; }},
}};

// Through a copy, so that the one accessor of a row serves a read too.
inline bool IsSwitchOn(const PluginSettings& settings, const SettingSwitch& row) {
    PluginSettings read = settings;
    return row.field(read);
}

enum class SaveOutcome {
    Saved,        // where the settings were read from
    SavedPerUser, // the plug-in's folder could not be written: the per-user file
    Failed,       // nothing written; the earlier file is as it was
};

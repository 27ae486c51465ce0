// The plug-in's settings as every export sees them: read from the settings
// file (section [vellic]) once per load, and published anew by a save. The
// file is the per-user %APPDATA%\vellic\<base>.ini when one is there, else
// <base>.ini beside the plug-in file, where <base> is the plug-in file's name
// without its extension (vellic.spi and vellic.sph share one file).
#pragma once

#include "id3/picture_locator.h"
#include "interface/local_text.h"

// Every switch is off by default: the described behaviour.
struct PluginSettings {
    WalkOptions walk;         // id3v24
    bool memoryInput = false; // memoryinput: listings of a file the host hands over in memory
    bool allFormats = false;  // allformats: the covers of FLAC, M4A, Ogg, ... files too
    bool allPictures = false; // allpictures: every picture in a file, not only the cover
};

// Read once per load, on the first call; the described behaviour when the
// file is missing, unreadable, too large or turns no switch on with "1".
// After a save, the values saved.
PluginSettings CurrentPluginSettings();

enum class SaveOutcome {
    Saved,        // where the settings were read from
    SavedPerUser, // the plug-in's folder could not be written: the per-user file
    Failed,       // nothing written; the earlier file is as it was
};

// Writes every switch as 0 or 1 into the file in use, keeping its other
// lines; from the next call on the plug-in answers with them. `written` is
// the file written, when one was.
SaveOutcome SavePluginSettings(const PluginSettings& settings, LocalText& written);

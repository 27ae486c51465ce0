// The plug-in's settings as every export sees them: read from the settings
// file (section [vellic]) once per load, and published anew by a save. The
// file is the per-user %APPDATA%\vellic\<base>.ini when one is there, else
// <base>.ini beside the plug-in file, where <base> is the plug-in file's name
// without its extension (vellic.spi and vellic.sph share one file).
#pragma once

#include "settings/local_text.h"
#include "settings/settings_record.h"

// Read once per load, on the first call; the described behaviour when the
// file is missing, unreadable, too large or turns no switch on with "1".
// After a save, the values saved.
PluginSettings CurrentPluginSettings();

// Writes every switch as 0 or 1 into the file in use, keeping its other
// lines; from the next call on the plug-in answers with them. `written` is
// the file written, when one was.
SaveOutcome SavePluginSettings(const PluginSettings& settings, LocalText& written);

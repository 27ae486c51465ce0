// Reading the settings from the file in use, and saving them into it.
#pragma once

#include "settings/local_text.h"
#include "settings/settings_record.h"

// The switches of the file in use; the defaults when it is missing,
// unreadable, too large or turns no switch on with "1", and when its path
// cannot be made.
PluginSettings ReadSettingsFile();

// Writes every switch into the file in use, keeping its other lines, through
// a temporary file moved over it, so that a failed save leaves the earlier
// file whole. `written` is the file written, when one was.
SaveOutcome SaveSettingsFile(const PluginSettings& settings, LocalText& written);

// The plug-in's settings file: the plug-in file's own path with the extension
// ".ini" (vellic.ini beside vellic.spi or vellic.sph), section [vellic].
#pragma once

#include "id3/picture_locator.h"

// Every switch is off by default: the described behaviour.
struct PluginSettings {
    WalkOptions walk;         // id3v24
    bool memoryInput = false; // memoryinput: listings of a file the host hands over in memory
};

// Read once per load, on the first call; the described behaviour when the
// file is missing, unreadable, too large or turns no switch on with "1".
PluginSettings CurrentPluginSettings();

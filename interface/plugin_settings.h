// The plug-in's settings file: the plug-in file's own path with the extension
// ".ini" (vellic.ini beside vellic.spi or vellic.sph), section [vellic].
#pragma once

#include "id3/picture_locator.h"

// Read once per load, on the first call; the described behaviour when the
// file is missing, unreadable, too large or says anything but id3v24=1.
WalkOptions PluginWalkOptions();

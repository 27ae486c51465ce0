// The plug-in's settings file, vellic.ini beside the plug-in file.
#pragma once

#include "id3/picture_locator.h"

// Read once per load, on first use; the described behaviour when the file is
// missing or unreadable.
WalkOptions PluginWalkOptions();

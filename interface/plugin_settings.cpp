#include "interface/plugin_settings.h"

WalkOptions PluginWalkOptions() {
    return {};
}

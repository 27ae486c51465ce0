#include "interface/plugin_settings.h"

#include <windows.h>

#include <atomic>

#include "interface/settings_file.h"

namespace {

// The switches packed into one word, so that a save is seen whole by every
// thread without a lock.
unsigned Pack(const PluginSettings& settings) {
    return (settings.walk.id3v24 ? 1u : 0u) | (settings.memoryInput ? 2u : 0u) |
           (settings.allFormats ? 4u : 0u) | (settings.allPictures ? 8u : 0u);
}

PluginSettings Unpack(unsigned bits) {
    PluginSettings settings;
    settings.walk.id3v24 = (bits & 1u) != 0;
    settings.memoryInput = (bits & 2u) != 0;
    settings.allFormats = (bits & 4u) != 0;
    settings.allPictures = (bits & 8u) != 0;
    return settings;
}

// Read on first use, not at load: DllMain runs under the loader lock, where
// opening files is unsafe. The one-time initialisation keeps no thread slot
// and nothing that outlives an unload; a new load starts it afresh.
INIT_ONCE g_settingsOnce = INIT_ONCE_STATIC_INIT;
std::atomic<unsigned> g_switches{0};

BOOL CALLBACK ReadSettingsOnce(PINIT_ONCE, PVOID, PVOID*) {
    g_switches.store(Pack(ReadSettingsFile()));
    return TRUE;
}

} // namespace

PluginSettings CurrentPluginSettings() {
    if (!::InitOnceExecuteOnce(&g_settingsOnce, &ReadSettingsOnce, nullptr, nullptr))
        return {};
    return Unpack(g_switches.load());
}

SaveOutcome SavePluginSettings(const PluginSettings& settings, LocalText& written) {
    // Read first, so that a first read after the save cannot undo it.
    CurrentPluginSettings();
    const SaveOutcome outcome = SaveSettingsFile(settings, written);
    if (outcome != SaveOutcome::Failed)
        g_switches.store(Pack(settings));
    return outcome;
}

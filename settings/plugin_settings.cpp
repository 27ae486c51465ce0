#include "settings/plugin_settings.h"

#include <windows.h>

#include <atomic>
#include <cstddef>

#include "settings/settings_file.h"

namespace {

// The switches packed into one word, a bit for each row of the table, so that
// a save is seen whole by every thread without a lock.
unsigned Pack(const PluginSettings& settings) {
    unsigned bits = 0;
    for (std::size_t row = 0; row < kSettingSwitches.size(); ++row) {
        if (IsSwitchOn(settings, kSettingSwitches[row]))
            bits |= 1u << row;
    }
    return bits;
}

PluginSettings Unpack(unsigned bits) {
    PluginSettings settings;
    for (std::size_t row = 0; row < kSettingSwitches.size(); ++row)
        kSettingSwitches[row].field(settings) = (bits & (1u << row)) != 0;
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

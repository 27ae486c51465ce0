#include "settings/settings_file.h"

#include <windows.h>

#include <cstdint>
#include <utility>

#include "settings/settings_bytes.h"
#include "settings/settings_paths.h"
#include "settings/settings_profile.h"
#include "win32/unique_handle.h"

namespace {

enum class WriteStep { Written, FolderNotWritable, Failed };

// `source`'s lines (when it exists) with the switches set, written beside
// `target` and then moved over it: a failure at any step leaves `target` as
// it was, since the move replaces it whole or not at all.
WriteStep WriteSettingsFile(const LocalText& target, const LocalText& temporary,
                            const SettingsFileInUse& source, const PluginSettings& settings) {
    if (!target || !temporary)
        return WriteStep::Failed;
    LocalArrayBlock<std::uint8_t> bytes;
    // A file the plug-in cannot read (a folder, locked, too large) is not
    // rewritten: the user's lines in it would be lost.
    if (source.exists && !ReadSettingsBytes(source.path.c_str(), bytes))
        return WriteStep::Failed;
    // Gone on every way out but the move, a half-written one included.
    unique_temporary_file removeTemporary(temporary.c_str());
    if (!WriteSettingsBytes(temporary.c_str(), bytes.items()))
        return WriteStep::FolderNotWritable;
    // Only a move within the target's folder replaces the target whole.
    if (!SetSwitches(temporary, bytes, settings) ||
        !::MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return WriteStep::Failed;
    removeTemporary.release();
    return WriteStep::Written;
}

} // namespace

PluginSettings ReadSettingsFile() {
    SettingsPlaces places;
    SettingsFileInUse inUse;
    LocalArrayBlock<std::uint8_t> bytes;
    PluginSettings settings;
    if (!FindPlaces(places) || !FindFileInUse(places, inUse) || !inUse.exists ||
        !ReadSettingsBytes(inUse.path.c_str(), bytes) ||
        !ReadSwitches(inUse.path, bytes.items(), settings))
        return {};
    return settings;
}

SaveOutcome SaveSettingsFile(const PluginSettings& settings, LocalText& written) {
    SettingsPlaces places;
    SettingsFileInUse source;
    if (!FindPlaces(places) || !FindFileInUse(places, source))
        return SaveOutcome::Failed;
    if (!source.perUser) {
        LocalText target = BesidePath(places);
        const WriteStep step =
            WriteSettingsFile(target, TemporarySibling(places, false), source, settings);
        if (step == WriteStep::Written) {
            written = std::move(target);
            return SaveOutcome::Saved;
        }
        if (step == WriteStep::Failed)
            return SaveOutcome::Failed;
        // A folder the user may not write, as under Program Files: the
        // per-user file takes over, starting from the lines read so far.
        const LocalText folder = PerUserFolder(places);
        if (!folder)
            return SaveOutcome::Failed;
        ::CreateDirectoryW(folder.c_str(), nullptr);
    }
    LocalText target = PerUserPath(places);
    if (WriteSettingsFile(target, TemporarySibling(places, true), source, settings) !=
        WriteStep::Written)
        return SaveOutcome::Failed;
    written = std::move(target);
    return source.perUser ? SaveOutcome::Saved : SaveOutcome::SavedPerUser;
}

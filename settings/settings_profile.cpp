#include "settings/settings_profile.h"

#include <windows.h>

#include "settings/settings_bytes.h"
#include "win32/unique_handle.h"

namespace {

constexpr const wchar_t* kSection = L"vellic";

// The profile functions of both systems take paths of fewer than 260 units
// only (Wine's copy the full path into a MAX_PATH buffer); a file of a longer
// path is read and written through a copy in the temporary folder.
bool FitsProfileFunctions(const LocalText& path) {
    return path && path.view().size() < MAX_PATH;
}

// A new, empty file in the temporary folder; no text when none can be made.
LocalText ShortTemporaryFile() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD units = ::GetTempPathW(MAX_PATH + 1, folder);
    if (units == 0 || units > MAX_PATH)
        return {};
    LocalText path{AllocateLocalArray<wchar_t>(MAX_PATH, LocalFill::Uninitialised)};
    if (!path || ::GetTempFileNameW(folder, L"vel", 0, path.units.items().data()) == 0)
        return {};
    return path;
}

// "1" only: whatever else is written keeps the described behaviour. Three
// units take "1" whole and cut anything longer to two, which is not "1".
bool ProfileSaysOn(const wchar_t* path, const wchar_t* key) {
    wchar_t value[3] = {};
    const DWORD units = ::GetPrivateProfileStringW(kSection, key, L"", value, 3, path);
    return units == 1 && value[0] == L'1';
}

bool SetSwitchesIn(const wchar_t* path, const PluginSettings& settings) {
    bool set = true;
    for (const SettingSwitch& row : kSettingSwitches)
        set = set && ::WritePrivateProfileStringW(kSection, row.key,
                                                  IsSwitchOn(settings, row) ? L"1" : L"0", path);
    // Windows keeps the last file it wrote in a cache; all three null but the
    // name writes it out.
    ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, path);
    return set;
}

} // namespace

bool ReadSwitches(const LocalText& path, std::span<const std::uint8_t> bytes,
                  PluginSettings& settings) {
    settings = {};
    LocalText copy;
    unique_temporary_file removeCopy;
    if (!FitsProfileFunctions(path)) {
        copy = ShortTemporaryFile();
        if (!copy)
            return false;
        removeCopy.reset(copy.c_str());
        if (!WriteSettingsBytes(copy.c_str(), bytes))
            return false;
    }
    const wchar_t* read = copy ? copy.c_str() : path.c_str();
    for (const SettingSwitch& row : kSettingSwitches)
        row.field(settings) = ProfileSaysOn(read, row.key);
    return true;
}

bool SetSwitches(const LocalText& path, LocalArrayBlock<std::uint8_t>& bytes,
                 const PluginSettings& settings) {
    if (FitsProfileFunctions(path))
        return SetSwitchesIn(path.c_str(), settings);
    const LocalText work = ShortTemporaryFile();
    if (!work)
        return false;
    const unique_temporary_file removeWork(work.c_str());
    return WriteSettingsBytes(work.c_str(), bytes.items()) &&
           SetSwitchesIn(work.c_str(), settings) && ReadSettingsBytes(work.c_str(), bytes) &&
           WriteSettingsBytes(path.c_str(), bytes.items());
}

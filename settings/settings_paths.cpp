#include "settings/settings_paths.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <initializer_list>

#include "settings/module_image.h"

namespace {

// The longest path Windows takes, with its terminator.
constexpr std::size_t kMaxPathUnits = 32768;
// No path here is made of more.
constexpr std::size_t kMaxParts = 6;

// The parts joined into one terminated path. A path of 260 units or more
// gets the "\\?\" prefix ("\\?\UNC\" for a share), so that both systems take
// it without the limit and without tidying it, which would drop a folder
// name's trailing dot; the parts come from full, tidied paths.
LocalText JoinAnyLengthPath(std::initializer_list<std::wstring_view> parts) {
    if (parts.size() == 0 || parts.size() > kMaxParts)
        return {};
    std::size_t units = 0;
    for (const std::wstring_view part : parts)
        units += part.size();
    const std::wstring_view head = *parts.begin();
    std::wstring_view prefix;
    std::size_t dropped = 0;
    if (units >= MAX_PATH && !head.starts_with(L"\\\\?\\") && !head.starts_with(L"\\\\.\\")) {
        if (head.starts_with(L"\\\\")) {
            prefix = L"\\\\?\\UNC\\";
            dropped = 2;
        } else {
            prefix = L"\\\\?\\";
        }
    }
    if (prefix.size() + units - dropped >= kMaxPathUnits)
        return {};
    std::wstring_view pieces[kMaxParts + 1];
    std::size_t count = 0;
    pieces[count++] = prefix;
    for (const std::wstring_view part : parts)
        pieces[count++] = part;
    // Cut by hand: substr's range check could throw.
    pieces[1] = std::wstring_view(head.data() + dropped, head.size() - dropped);
    return JoinText(std::span<const std::wstring_view>(pieces, count));
}

// The module's own full path, however long, and its length in `units`; no
// block when it cannot be had.
LocalArrayBlock<wchar_t> ModulePath(std::size_t& units) {
    for (std::size_t capacity = 512; capacity <= 2 * kMaxPathUnits; capacity *= 2) {
        LocalArrayBlock<wchar_t> module =
            AllocateLocalArray<wchar_t>(capacity, LocalFill::Uninitialised);
        if (!module.block)
            return {};
        units =
            ::GetModuleFileNameW(ThisModule(), module.items().data(), static_cast<DWORD>(capacity));
        if (units == 0)
            return {};
        // A full buffer means the path was cut, on every system.
        if (units < capacity)
            return module;
    }
    return {};
}

} // namespace

bool FindPlaces(SettingsPlaces& places) {
    places = {};
    std::size_t units = 0;
    places.module = ModulePath(units);
    if (!places.module.block)
        return false;
    const std::wstring_view path(places.module.items().data(), units);
    const std::size_t name = path.find_last_of(L"\\/");
    const std::size_t nameFrom = name == std::wstring_view::npos ? 0 : name + 1;
    std::size_t stem = path.size();
    // The extension is the last dot's in the name: a dot in a folder ("plug.ins\vellic") is none.
    const std::size_t dot = path.rfind(L'.');
    if (dot != std::wstring_view::npos && dot >= nameFrom)
        stem = dot;
    places.stem = std::wstring_view(path.data(), stem);
    places.base = std::wstring_view(path.data() + nameFrom, stem - nameFrom);

    // %APPDATA%, which each system sets to the user's roaming known folder,
    // rather than asking for the folder itself: that call maps SHELL32 and
    // OLE32 into a host that has not loaded them, at every load, which costs
    // a host that loads plug-ins per file several times over (the README
    // gives the figure).
    const DWORD needed = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (needed <= 1 || needed >= kMaxPathUnits)
        return true;
    places.appData = AllocateLocalArray<wchar_t>(needed, LocalFill::Uninitialised);
    if (!places.appData.block)
        return false;
    const DWORD got = ::GetEnvironmentVariableW(L"APPDATA", places.appData.items().data(), needed);
    // Changed between the two calls: not known.
    if (got == 0 || got >= needed)
        return false;
    places.roaming = std::wstring_view(places.appData.items().data(), got);
    return true;
}

LocalText BesidePath(const SettingsPlaces& places, std::wstring_view tail) {
    if (!places.module.block)
        return {};
    return JoinAnyLengthPath({places.stem, L".ini", tail});
}

LocalText PerUserPath(const SettingsPlaces& places, std::wstring_view tail) {
    if (places.roaming.empty() || !places.module.block)
        return {};
    return JoinAnyLengthPath({places.roaming, L"\\vellic\\", places.base, L".ini", tail});
}

LocalText PerUserFolder(const SettingsPlaces& places) {
    if (places.roaming.empty())
        return {};
    return JoinAnyLengthPath({places.roaming, L"\\vellic"});
}

LocalText TemporarySibling(const SettingsPlaces& places, bool perUser) {
    static std::atomic<unsigned> saves{0};
    wchar_t suffix[32];
    const int units = ::wsprintfW(suffix, L".%lu.%u.tmp", ::GetCurrentProcessId(), saves++);
    const std::wstring_view tail(suffix, units > 0 ? static_cast<std::size_t>(units) : 0);
    return perUser ? PerUserPath(places, tail) : BesidePath(places, tail);
}

bool FindFileInUse(const SettingsPlaces& places, SettingsFileInUse& inUse) {
    inUse = {};
    if (!places.roaming.empty()) {
        inUse.path = PerUserPath(places);
        if (!inUse.path)
            return false;
        if (::GetFileAttributesW(inUse.path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            inUse.exists = true;
            inUse.perUser = true;
            return true;
        }
    }
    inUse.path = BesidePath(places);
    if (!inUse.path)
        return false;
    inUse.exists = ::GetFileAttributesW(inUse.path.c_str()) != INVALID_FILE_ATTRIBUTES;
    return true;
}

bool FindSettingsFile(SettingsFileInUse& inUse) {
    inUse = {};
    SettingsPlaces places;
    return FindPlaces(places) && FindFileInUse(places, inUse);
}

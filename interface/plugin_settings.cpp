#include "interface/plugin_settings.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>

// The linker's symbol for the start of this module's own image: its handle,
// without a call that could name another module.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Settings are a few lines; anything larger is not ours, and is never handed
// to the profile functions, which would read it whole.
constexpr DWORD kMaxSettingsBytes = 64 * 1024;
// The longest path Windows takes, with its terminator.
constexpr std::size_t kMaxPathUnits = 32768;

constexpr const wchar_t* kSection = L"vellic";
constexpr const wchar_t* kId3v24 = L"id3v24";
constexpr const wchar_t* kMemoryInput = L"memoryinput";

// The parts joined into one terminated path. A path of 260 units or more
// gets the "\\?\" prefix ("\\?\UNC\" for a share), so that both systems take
// it without the limit and without tidying it, which would drop a folder
// name's trailing dot; the parts come from full, tidied paths.
SettingsPath JoinPath(std::initializer_list<std::wstring_view> parts) {
    std::size_t units = 0;
    for (const std::wstring_view part : parts)
        units += part.size();
    const std::wstring_view head = parts.size() != 0 ? *parts.begin() : std::wstring_view{};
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
    const std::size_t total = prefix.size() + units - dropped;
    if (total >= kMaxPathUnits)
        return {};
    SettingsPath path{unique_hlocal(::LocalAlloc(LMEM_FIXED, (total + 1) * sizeof(wchar_t)))};
    if (!path.block)
        return {};
    auto* out = static_cast<wchar_t*>(path.block.get());
    for (const wchar_t c : prefix)
        *out++ = c;
    bool first = true;
    for (const std::wstring_view part : parts) {
        // Views are cut by hand: substr's range check could throw.
        for (std::size_t i = first ? dropped : 0; i < part.size(); ++i)
            *out++ = part[i];
        first = false;
    }
    *out = L'\0';
    return path;
}

// The module's own full path, however long; no block when it cannot be had.
SettingsPath ModulePath(std::size_t& units) {
    SettingsPath module;
    for (DWORD capacity = 512;; capacity *= 2) {
        if (capacity > 2 * kMaxPathUnits)
            return {};
        module.block.reset(::LocalAlloc(LMEM_FIXED, capacity * sizeof(wchar_t)));
        if (!module.block)
            return {};
        units = ::GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase),
                                     static_cast<wchar_t*>(module.block.get()), capacity);
        if (units == 0)
            return {};
        // A full buffer means the path was cut, on every system.
        if (units < capacity)
            return module;
    }
}

// What the two places a settings file may be are made from.
struct SettingsPlaces {
    SettingsPath module;          // holds `stem` and `base`
    unique_hlocal appData;        // holds `roaming`
    std::wstring_view stem, base; // the module's path and name without the extension
    std::wstring_view roaming;    // the user's roaming application data folder
};

SettingsPlaces FindPlaces() {
    SettingsPlaces places;
    std::size_t units = 0;
    places.module = ModulePath(units);
    if (places.module.block) {
        const std::wstring_view path(places.module.text(), units);
        const std::size_t name = path.find_last_of(L"\\/");
        const std::size_t nameFrom = name == std::wstring_view::npos ? 0 : name + 1;
        std::size_t stem = path.size();
        const std::size_t dot = path.rfind(L'.');
        if (dot != std::wstring_view::npos && dot >= nameFrom)
            stem = dot;
        places.stem = std::wstring_view(path.data(), stem);
        places.base = std::wstring_view(path.data() + nameFrom, stem - nameFrom);
    }
    // %APPDATA%, which each system sets to the user's roaming known folder,
    // rather than asking for the folder itself: that call maps SHELL32 and
    // OLE32 into a host that has not loaded them, at every load (a host that
    // loads plug-ins per file ran 10,000 loads in 210 s instead of 47 s).
    const DWORD needed = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (needed > 1 && needed < kMaxPathUnits) {
        places.appData.reset(::LocalAlloc(LMEM_FIXED, needed * sizeof(wchar_t)));
        const DWORD got = places.appData
                              ? ::GetEnvironmentVariableW(
                                    L"APPDATA", static_cast<wchar_t*>(places.appData.get()), needed)
                              : 0;
        if (got > 0 && got < needed)
            places.roaming =
                std::wstring_view(static_cast<const wchar_t*>(places.appData.get()), got);
        else
            places.appData.reset();
    }
    return places;
}

SettingsPath BesidePath(const SettingsPlaces& places, std::wstring_view tail = {}) {
    if (!places.module.block)
        return {};
    return JoinPath({places.stem, L".ini", tail});
}

SettingsPath PerUserPath(const SettingsPlaces& places, std::wstring_view tail = {}) {
    if (!places.appData || !places.module.block)
        return {};
    return JoinPath({places.roaming, L"\\vellic\\", places.base, L".ini", tail});
}

bool Exists(const SettingsPath& path) {
    return path.block && ::GetFileAttributesW(path.text()) != INVALID_FILE_ATTRIBUTES;
}

// The file's bytes when it is a disk file (a folder opens only with backup
// semantics, so it fails here) of at most the cap; false otherwise. Full
// sharing, so that an editor holding the file open never stops the plug-in.
bool ReadPlainFile(const wchar_t* path, unique_hlocal& block, DWORD& bytes) {
    const unique_hfile file(::CreateFileW(path, GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
        !::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        size.QuadPart > kMaxSettingsBytes)
        return false;
    bytes = static_cast<DWORD>(size.QuadPart);
    block.reset(::LocalAlloc(LMEM_FIXED, bytes + 1));
    DWORD read = 0;
    return block && ::ReadFile(file.get(), block.get(), bytes, &read, nullptr) && read == bytes;
}

// A new file of these bytes, replacing any of that name.
bool WriteNewFile(const wchar_t* path, const unique_hlocal& block, DWORD bytes) {
    const unique_hfile file(::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && (bytes == 0 || (::WriteFile(file.get(), block.get(), bytes, &written, nullptr) &&
                                   written == bytes));
}

// The profile functions of both systems take paths of fewer than 260 units
// only (Wine's copy the full path into a MAX_PATH buffer); a file of a longer
// path is read and written through a copy in the temporary folder.
bool FitsProfileFunctions(const SettingsPath& path) {
    return path.block && ::lstrlenW(path.text()) < MAX_PATH;
}

// A new, empty file in the temporary folder; no block when none can be made.
SettingsPath ShortTemporaryFile() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD units = ::GetTempPathW(MAX_PATH + 1, folder);
    SettingsPath path{unique_hlocal(::LocalAlloc(LMEM_FIXED, MAX_PATH * sizeof(wchar_t)))};
    if (units == 0 || units > MAX_PATH || !path.block ||
        ::GetTempFileNameW(folder, L"vel", 0, static_cast<wchar_t*>(path.block.get())) == 0)
        return {};
    return path;
}

// "1" only: whatever else is written keeps the described behaviour. Three
// units take "1" whole and cut anything longer to two, which is not "1".
bool IsOn(const wchar_t* path, const wchar_t* key) {
    wchar_t value[3] = {};
    const DWORD units = ::GetPrivateProfileStringW(kSection, key, L"", value, 3, path);
    return units == 1 && value[0] == L'1';
}

// The switches packed into one word, so that a save is seen whole by every
// thread without a lock.
unsigned Pack(const PluginSettings& settings) {
    return (settings.walk.id3v24 ? 1u : 0u) | (settings.memoryInput ? 2u : 0u);
}

PluginSettings Unpack(unsigned bits) {
    PluginSettings settings;
    settings.walk.id3v24 = (bits & 1u) != 0;
    settings.memoryInput = (bits & 2u) != 0;
    return settings;
}

SettingsFileInUse FileInUse(const SettingsPlaces& places) {
    SettingsFileInUse inUse;
    inUse.path = PerUserPath(places);
    inUse.exists = Exists(inUse.path);
    if (!inUse.exists) {
        inUse.path = BesidePath(places);
        inUse.exists = Exists(inUse.path);
    }
    return inUse;
}

PluginSettings ReadPluginSettings() {
    PluginSettings settings;
    const SettingsFileInUse inUse = FileInUse(FindPlaces());
    unique_hlocal block;
    DWORD bytes = 0;
    if (!inUse.exists || !ReadPlainFile(inUse.path.text(), block, bytes))
        return settings;
    SettingsPath copy;
    unique_temporary_file removeCopy;
    if (!FitsProfileFunctions(inUse.path)) {
        copy = ShortTemporaryFile();
        if (!copy.block)
            return settings;
        removeCopy.reset(copy.text());
        if (!WriteNewFile(copy.text(), block, bytes))
            return settings;
    }
    const wchar_t* read = copy.block ? copy.text() : inUse.path.text();
    settings.walk.id3v24 = IsOn(read, kId3v24);
    settings.memoryInput = IsOn(read, kMemoryInput);
    return settings;
}

// Read on first use, not at load: DllMain runs under the loader lock, where
// opening files is unsafe. The one-time initialisation keeps no thread slot
// and nothing that outlives an unload; a new load starts it afresh.
INIT_ONCE g_settingsOnce = INIT_ONCE_STATIC_INIT;
std::atomic<unsigned> g_switches{0};

BOOL CALLBACK ReadSettingsOnce(PINIT_ONCE, PVOID, PVOID*) {
    g_switches.store(Pack(ReadPluginSettings()));
    return TRUE;
}

// A name of this process and this save, so that two viewers saving at once
// never write into one temporary file.
SettingsPath TemporarySibling(const SettingsPlaces& places, bool perUser) {
    static std::atomic<unsigned> saves{0};
    wchar_t suffix[32];
    const int units = ::wsprintfW(suffix, L".%lu.%u.tmp", ::GetCurrentProcessId(), saves++);
    const std::wstring_view tail(suffix, units > 0 ? static_cast<std::size_t>(units) : 0);
    return perUser ? PerUserPath(places, tail) : BesidePath(places, tail);
}

enum class WriteStep { Written, FolderNotWritable, Failed };

bool SetSwitchesIn(const wchar_t* path, const PluginSettings& settings) {
    const bool set =
        ::WritePrivateProfileStringW(kSection, kId3v24, settings.walk.id3v24 ? L"1" : L"0", path) &&
        ::WritePrivateProfileStringW(kSection, kMemoryInput, settings.memoryInput ? L"1" : L"0",
                                     path);
    // Windows keeps the last file it wrote in a cache; all three null but the
    // name writes it out.
    ::WritePrivateProfileStringW(nullptr, nullptr, nullptr, path);
    return set;
}

// The switches set in `bytes` through a copy of a short path, the result
// left in `block`.
bool SetSwitchesThroughCopy(unique_hlocal& block, DWORD& bytes, const PluginSettings& settings) {
    const SettingsPath work = ShortTemporaryFile();
    if (!work.block)
        return false;
    const unique_temporary_file removeWork(work.text());
    return WriteNewFile(work.text(), block, bytes) && SetSwitchesIn(work.text(), settings) &&
           ReadPlainFile(work.text(), block, bytes);
}

// `source`'s lines (when it exists) with the switches set, written beside
// `target` and then moved over it: a failure at any step leaves `target` as
// it was, since the move replaces it whole or not at all.
WriteStep WriteSettingsFile(const SettingsPath& target, const SettingsPath& temporary,
                            const SettingsFileInUse& source, const PluginSettings& settings) {
    if (!target.block || !temporary.block)
        return WriteStep::Failed;
    unique_hlocal block;
    DWORD bytes = 0;
    // A file the plug-in cannot read (a folder, locked, too large) is not
    // rewritten: the user's lines in it would be lost.
    if (source.exists && !ReadPlainFile(source.path.text(), block, bytes))
        return WriteStep::Failed;
    // Gone on every way out but the move, a half-written one included.
    unique_temporary_file removeTemporary(temporary.text());
    if (!WriteNewFile(temporary.text(), block, bytes))
        return WriteStep::FolderNotWritable;
    // A path the profile functions cannot take gets its switches set in a
    // short copy, whose bytes then fill the temporary file: only a move
    // within the target's folder replaces the target whole.
    const bool set = FitsProfileFunctions(temporary)
                         ? SetSwitchesIn(temporary.text(), settings)
                         : SetSwitchesThroughCopy(block, bytes, settings) &&
                               WriteNewFile(temporary.text(), block, bytes);
    if (!set || !::MoveFileExW(temporary.text(), target.text(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return WriteStep::Failed;
    removeTemporary.release();
    return WriteStep::Written;
}

} // namespace

PluginSettings CurrentPluginSettings() {
    if (!::InitOnceExecuteOnce(&g_settingsOnce, &ReadSettingsOnce, nullptr, nullptr))
        return {};
    return Unpack(g_switches.load());
}

SettingsFileInUse FindSettingsFile() {
    return FileInUse(FindPlaces());
}

SaveOutcome SavePluginSettings(const PluginSettings& settings, SettingsPath& written) {
    // Read first, so that a first read after the save cannot undo it.
    CurrentPluginSettings();
    const SettingsPlaces places = FindPlaces();
    SettingsFileInUse source;
    source.path = PerUserPath(places);
    source.exists = Exists(source.path);
    const bool perUser = source.exists;
    if (!perUser) {
        source.path = BesidePath(places);
        source.exists = Exists(source.path);
        SettingsPath target = BesidePath(places);
        const WriteStep step =
            WriteSettingsFile(target, TemporarySibling(places, false), source, settings);
        if (step == WriteStep::Written) {
            g_switches.store(Pack(settings));
            written = std::move(target);
            return SaveOutcome::Saved;
        }
        if (step == WriteStep::Failed)
            return SaveOutcome::Failed;
        // A folder the user may not write, as under Program Files: the
        // per-user file takes over, starting from the lines read so far.
        const SettingsPath folder =
            places.appData ? JoinPath({places.roaming, L"\\vellic"}) : SettingsPath{};
        if (folder.block)
            ::CreateDirectoryW(folder.text(), nullptr);
    }
    SettingsPath target = PerUserPath(places);
    if (WriteSettingsFile(target, TemporarySibling(places, true), source, settings) !=
        WriteStep::Written)
        return SaveOutcome::Failed;
    g_switches.store(Pack(settings));
    written = std::move(target);
    return perUser ? SaveOutcome::Saved : SaveOutcome::SavedPerUser;
}

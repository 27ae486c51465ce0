#include "interface/plugin_settings.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "win32/unique_handle.h"

// The linker's symbol for the start of this module's own image: its handle,
// without a call that could name another module.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Settings are a few lines; anything larger is not ours, and is never read.
constexpr DWORD kMaxSettingsBytes = 64 * 1024;
// The longest path Windows takes, with its terminator.
constexpr DWORD kMaxPathUnits = 32768;
// Room for ".ini" and a "\\?\UNC" prefix in front of the module's path.
constexpr DWORD kPathSlack = 16;

// The text of the file as a run of units: bytes for ANSI and UTF-8 (the
// names and values we look for are ASCII in both), 16-bit units for UTF-16.
struct SettingsText {
    std::span<const std::uint8_t> bytes;
    bool utf16 = false; // little-endian

    std::size_t size() const { return utf16 ? bytes.size() / 2 : bytes.size(); }
    unsigned operator[](std::size_t i) const {
        return utf16 ? bytes[2 * i] | unsigned{bytes[2 * i + 1]} << 8 : bytes[i];
    }
};

// Notepad saves with a byte-order mark, as UTF-8 or as "Unicode" (UTF-16 LE).
SettingsText DecodeSettings(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return {bytes.subspan(3), false};
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return {bytes.subspan(2), true};
    return {bytes, false};
}

struct Range {
    std::size_t from = 0, to = 0;
};

bool IsBlank(unsigned c) {
    return c == ' ' || c == '\t';
}

Range Trim(const SettingsText& text, Range range) {
    while (range.from < range.to && IsBlank(text[range.from]))
        ++range.from;
    while (range.to > range.from && IsBlank(text[range.to - 1]))
        --range.to;
    return range;
}

// ASCII letters only: a locale's case rules differ between systems, and
// every name we look for is ASCII. `lower` is given in lower case.
bool NameIs(const SettingsText& text, Range range, std::string_view lower) {
    if (range.to - range.from != lower.size())
        return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        unsigned c = text[range.from + i];
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c != static_cast<unsigned char>(lower[i]))
            return false;
    }
    return true;
}

std::size_t Find(const SettingsText& text, Range range, unsigned c) {
    for (std::size_t i = range.from; i < range.to; ++i) {
        if (text[i] == c)
            return i;
    }
    return range.to;
}

// The trimmed value of the first `key` in a section named `section`; false
// when there is none. A line starting with ';' or '#' is a comment; a '['
// starts a section named up to the next ']' (or the line's end); other lines
// are `key = value` or ignored. Comments take a whole line, as in Windows'
// own INI reading, so "1 ; on" is not "1".
bool FindValue(const SettingsText& text, std::string_view section, std::string_view key,
               Range& value) {
    bool inSection = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        const Range line = Trim(text, {at, end});
        at = end + 1;
        if (line.from == line.to || text[line.from] == ';' || text[line.from] == '#')
            continue;
        if (text[line.from] == '[') {
            const Range inside{line.from + 1, line.to};
            inSection = NameIs(text, Trim(text, {inside.from, Find(text, inside, ']')}), section);
            continue;
        }
        const std::size_t equals = Find(text, line, '=');
        if (inSection && equals != line.to && NameIs(text, Trim(text, {line.from, equals}), key)) {
            value = Trim(text, {equals + 1, line.to});
            return true;
        }
    }
    return false;
}

// The file's bytes into `block`, or false when it is missing, no disk file
// (a folder opens only with backup semantics, so it fails here too), larger
// than the cap, or unreadable. Full sharing, so that an editor holding the
// file open never stops the plug-in, and one read of a bounded size.
bool ReadSettingsFile(const wchar_t* path, unique_hlocal& block, DWORD& length) {
    const unique_hfile file(::CreateFileW(path, GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK)
        return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        size.QuadPart > kMaxSettingsBytes)
        return false;
    const auto bytes = static_cast<DWORD>(size.QuadPart);
    block.reset(::LocalAlloc(LMEM_FIXED, bytes + 1));
    if (!block)
        return false;
    return ::ReadFile(file.get(), block.get(), bytes, &length, nullptr) != 0;
}

bool StartsWith(const wchar_t* text, std::wstring_view prefix) {
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (text[i] != prefix[i])
            return false;
    }
    return true;
}

// The path of the settings file: the module's own path with its extension
// replaced by ".ini" (appended when it has none). A long path gets the
// "\\?\" prefix, so that both systems take it without tidying it and without
// the 260-unit limit; the module path is already full and tidied.
unique_hlocal SettingsPath() {
    unique_hlocal module;
    DWORD units = 0;
    for (DWORD capacity = 512;; capacity *= 2) {
        if (capacity > 2 * kMaxPathUnits)
            return {};
        module.reset(::LocalAlloc(LMEM_FIXED, capacity * sizeof(wchar_t)));
        if (!module)
            return {};
        units = ::GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase),
                                     static_cast<wchar_t*>(module.get()), capacity);
        if (units == 0)
            return {};
        // A full buffer means the path was cut, on every system.
        if (units < capacity)
            break;
    }
    const std::wstring_view path(static_cast<const wchar_t*>(module.get()), units);
    std::size_t stem = path.size();
    const std::size_t name = path.find_last_of(L"\\/");
    const std::size_t dot = path.rfind(L'.');
    if (dot != std::wstring_view::npos && (name == std::wstring_view::npos || dot > name))
        stem = dot;

    std::wstring_view prefix;
    std::wstring_view rest = path.substr(0, stem);
    if (stem + 4 >= MAX_PATH && !StartsWith(path.data(), L"\\\\?\\") &&
        !StartsWith(path.data(), L"\\\\.\\")) {
        if (StartsWith(path.data(), L"\\\\")) {
            prefix = L"\\\\?\\UNC\\";
            rest.remove_prefix(2);
        } else {
            prefix = L"\\\\?\\";
        }
    }
    constexpr std::wstring_view extension = L".ini";
    unique_hlocal settings(::LocalAlloc(LMEM_FIXED, (units + kPathSlack) * sizeof(wchar_t)));
    if (!settings)
        return {};
    auto* out = static_cast<wchar_t*>(settings.get());
    for (const std::wstring_view part : {prefix, rest, extension}) {
        for (const wchar_t c : part)
            *out++ = c;
    }
    *out = L'\0';
    return settings;
}

// "1" only: whatever else is written keeps the described behaviour.
bool IsOn(const SettingsText& text, std::string_view key) {
    Range value;
    return FindValue(text, "vellic", key, value) && value.to - value.from == 1 &&
           text[value.from] == '1';
}

PluginSettings ReadPluginSettings() {
    PluginSettings settings;
    const unique_hlocal path = SettingsPath();
    unique_hlocal block;
    DWORD length = 0;
    if (!path || !ReadSettingsFile(static_cast<const wchar_t*>(path.get()), block, length))
        return settings;
    const SettingsText text =
        DecodeSettings({static_cast<const std::uint8_t*>(block.get()), length});
    settings.walk.id3v24 = IsOn(text, "id3v24");
    settings.memoryInput = IsOn(text, "memoryinput");
    return settings;
}

// Read on first use, not at load: DllMain runs under the loader lock, where
// opening files is unsafe. The one-time initialisation keeps no thread slot
// and nothing that outlives an unload; a new load starts it afresh.
INIT_ONCE g_settingsOnce = INIT_ONCE_STATIC_INIT;
PluginSettings g_settings;

BOOL CALLBACK ReadSettingsOnce(PINIT_ONCE, PVOID, PVOID*) {
    g_settings = ReadPluginSettings();
    return TRUE;
}

} // namespace

// The file is read here rather than with GetPrivateProfileIntW: that call
// reads through the registry's INI mapping on Windows, parses differently
// under Wine (comments, quotes, byte-order marks), and takes any text that
// begins with digits ("1x", "01") as a number; reading it ourselves gives the
// same answer on both, in bounded time and memory.
PluginSettings CurrentPluginSettings() {
    if (!::InitOnceExecuteOnce(&g_settingsOnce, &ReadSettingsOnce, nullptr, nullptr))
        return {};
    return g_settings;
}

#include "interface/text_convert.h"

#include <cstring>
#include <cwchar>

namespace {

int NarrowBytes(const wchar_t* text, int units) {
    return units == 0
               ? 0
               : ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, units, nullptr, 0, nullptr, nullptr);
}

// The longest prefix of whole characters whose ANSI form takes at most `bytes`;
// converting whole UTF-16 characters never splits a double-byte one.
int FittingUnits(const wchar_t* text, int units, int bytes) {
    while (units > 0 && NarrowBytes(text, units) > bytes) {
        --units;
        if (units > 0 && IS_LOW_SURROGATE(text[units]))
            --units;
    }
    return units;
}

// The bytes written, none when `units` is 0 or the conversion fails.
int Narrow(const wchar_t* text, int units, char* narrow, int bytes) {
    if (units == 0)
        return 0;
    const int written =
        ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, units, narrow, bytes, nullptr, nullptr);
    return written > 0 ? written : 0;
}

// As much of `text` as fits `bytes` with its terminator, whole characters only.
void NarrowText(const wchar_t* text, char* narrow, int bytes) {
    const int units = FittingUnits(text, ::lstrlenW(text), bytes - 1);
    narrow[Narrow(text, units, narrow, bytes - 1)] = 0;
}

// The whole name when it fits `bytes` with its terminator; otherwise the base
// name shortened to whole characters, followed by the extension whole.
void NarrowEntryName(const wchar_t* name, char* narrow, int bytes) {
    const int units = ::lstrlenW(name);
    const wchar_t* dot = std::wcsrchr(name, L'.');
    const int extensionUnits = dot ? units - static_cast<int>(dot - name) : 0;
    const int extensionBytes = NarrowBytes(dot, extensionUnits);
    if (!dot || extensionBytes > bytes - 1 || NarrowBytes(name, units) <= bytes - 1) {
        NarrowText(name, narrow, bytes);
        return;
    }
    // A host tells the entry's kind by its extension, so the base name gives way.
    const int baseBytes = bytes - 1 - extensionBytes;
    int written =
        Narrow(name, FittingUnits(name, units - extensionUnits, baseBytes), narrow, baseBytes);
    written += Narrow(dot, extensionUnits, narrow + written, bytes - 1 - written);
    narrow[written] = 0;
}

} // namespace

bool WidenText(LPCSTR text, wchar_t* wide, int units) {
    const int needed = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 0 || needed > units)
        return false;
    return ::MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide, needed) == needed;
}

bool SpellsInAnsi(const wchar_t* text) {
    const int units = ::lstrlenW(text);
    if (units == 0)
        return true;
    if (units >= kRecordTextUnits)
        return false;
    // Room for four bytes a unit, the most any code page takes (GB 18030).
    char narrow[4 * kRecordTextUnits];
    wchar_t back[kRecordTextUnits];
    // No flags and no default character asked for: the UTF-8 code page takes
    // neither. A character the code page lacks, or maps to a look-alike,
    // does not come back as it went.
    const int bytes = ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, units, narrow, sizeof narrow,
                                            nullptr, nullptr);
    if (bytes <= 0)
        return false;
    const int returned = ::MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, bytes, back, units);
    return returned == units && std::wmemcmp(back, text, static_cast<std::size_t>(units)) == 0;
}

void NarrowFileInfo(const fileInfoW& wide, fileInfo& narrow) {
    // At most seven characters; the zero fill supplies the terminator.
    for (std::size_t i = 0; i + 1 < sizeof narrow.method && wide.method[i] != 0; ++i)
        narrow.method[i] = wide.method[i];
    narrow.position = wide.position;
    narrow.compsize = wide.compsize;
    narrow.filesize = wide.filesize;
    narrow.timestamp = wide.timestamp;
    NarrowText(wide.path, narrow.path, kRecordTextUnits);
    NarrowEntryName(wide.filename, narrow.filename, kRecordTextUnits);
}

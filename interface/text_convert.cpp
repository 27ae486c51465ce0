#include "interface/text_convert.h"

#include <cstring>

namespace {

bool IsLowSurrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

int NarrowBytes(const wchar_t* text, int units) {
    return units == 0
               ? 0
               : ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, units, nullptr, 0, nullptr, nullptr);
}

} // namespace

bool WidenText(LPCSTR text, wchar_t* wide, int units) {
    const int needed = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 0 || needed > units)
        return false;
    return ::MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide, needed) == needed;
}

void NarrowText(const wchar_t* text, char* narrow, int bytes) {
    // Longest prefix of whole characters whose ANSI form leaves room for the zero;
    // converting whole UTF-16 characters never splits a double-byte one.
    int units = ::lstrlenW(text);
    while (units > 0 && NarrowBytes(text, units) > bytes - 1) {
        --units;
        if (units > 0 && IsLowSurrogate(text[units]))
            --units;
    }
    const int written = units == 0 ? 0
                                   : ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, units, narrow,
                                                           bytes - 1, nullptr, nullptr);
    narrow[written > 0 ? written : 0] = 0;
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
    NarrowText(wide.filename, narrow.filename, kRecordTextUnits);
}

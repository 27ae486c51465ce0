#include "id3/picture_locator.h"
#include "interface/exports.h"

namespace {

constexpr const wchar_t* kPluginInfo[] = {
    L"00AM",
    L"vellic by Zarvik",
    L"*.mp3",
    L"MPEG-1 Audio Layer-3",
};
constexpr unsigned kPluginInfoCount = sizeof kPluginInfo / sizeof kPluginInfo[0];

// Handles are small numbers; anything with a bit above 15 set is an address.
constexpr std::uintptr_t kHandleLimit = 0x10000;
constexpr DWORD kProbeBytes = 8;
constexpr std::size_t kMagicBytes = 3;

int IsSupportedBy(std::uintptr_t dw) {
    // A host that passes on a failed CreateFile's result without looking has
    // no file to probe; taken for an address, the value would be read and
    // the host would crash.
    if (dw == reinterpret_cast<std::uintptr_t>(INVALID_HANDLE_VALUE))
        return 0;
    if (dw >= kHandleLimit) {
        return IsTagHeader(Bytes(reinterpret_cast<const std::uint8_t*>(dw), kMagicBytes)) ? 1 : 0;
    }
    std::uint8_t first[kProbeBytes];
    DWORD read = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(dw), first, kProbeBytes, &read, nullptr))
        return 0;
    return IsTagHeader(Bytes(first, read)) ? 1 : 0;
}

// Writes as much of the text as fits with its terminator; returns its length.
int FillPluginInfo(int infono, LPWSTR buf, int buflen) {
    const auto index = static_cast<unsigned>(infono);
    if (index >= kPluginInfoCount || buflen < 1)
        return 0;
    const int length = ::lstrlenW(kPluginInfo[index]);
    const int written = length < buflen ? length : buflen - 1;
    ::lstrcpynW(buf, kPluginInfo[index], written + 1);
    return written;
}

} // namespace

extern "C" int WINAPI GetPluginInfoW(int infono, LPWSTR buf, int buflen) {
    return FillPluginInfo(infono, buf, buflen);
}

extern "C" int WINAPI GetPluginInfo(int infono, LPSTR buf, int buflen) {
    if (static_cast<unsigned>(infono) >= kPluginInfoCount || buflen < 1)
        return 0;
    wchar_t text[MAX_PATH];
    const int length = FillPluginInfo(infono, text, buflen < MAX_PATH ? buflen : MAX_PATH);
    // Every text is ASCII, so it needs as many bytes as it has units.
    const int needed =
        ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || needed > buflen)
        return 0;
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, buf, needed, nullptr, nullptr);
    return length;
}

extern "C" int WINAPI IsSupportedW(LPCWSTR, std::uintptr_t dw) {
    return IsSupportedBy(dw);
}

extern "C" int WINAPI IsSupported(LPCSTR, std::uintptr_t dw) {
    return IsSupportedBy(dw);
}

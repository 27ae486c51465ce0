#include "formats/container_kind.h"
#include "id3/picture_locator.h"
#include "interface/exports.h"
#include "settings/plugin_settings.h"

namespace {

// The MP3 pair first, as it always was; with allformats=1 a pair for every
// other format, as plug-ins of several formats list them. No .mp4 or .asf:
// viewers hand those to their own video player.
constexpr const wchar_t* kPluginInfo[] = {
    L"00AM",
    L"vellic by Zarvik",
    L"*.mp3",
    L"MPEG-1 Audio Layer-3",
    L"*.flac",
    L"FLAC",
    L"*.ogg;*.oga",
    L"Ogg Vorbis",
    L"*.opus",
    L"Opus",
    L"*.m4a;*.m4b",
    L"MPEG-4 Audio",
    L"*.wma",
    L"Windows Media Audio",
    L"*.wav",
    L"WAVE",
    L"*.aif;*.aiff;*.aifc",
    L"AIFF",
    L"*.dsf",
    L"DSD Stream File",
    L"*.wv",
    L"WavPack",
};
constexpr unsigned kAllFormatsInfoCount = sizeof kPluginInfo / sizeof kPluginInfo[0];
constexpr unsigned kMp3InfoCount = 4;

// As the settings stand at this call: OK in the dialog changes them, and a
// viewer reads the texts again right after it closes.
unsigned PluginInfoCount() {
    return CurrentPluginSettings().allFormats ? kAllFormatsInfoCount : kMp3InfoCount;
}

// Handles are small numbers; anything with a bit above 15 set is an address.
constexpr std::uintptr_t kHandleLimit = 0x10000;
constexpr DWORD kProbeBytes = 8;
constexpr std::size_t kMagicBytes = 3;
// What ContainerOf may look at: an Ogg page's 27-byte header, a segment table
// of up to 255 bytes, then the first packet's 8-byte signature (RFC 3533
// section 6, RFC 7845 section 5.1).
constexpr DWORD kContainerHeadBytes = 27 + 255 + 8;

bool IsKnownHead(Bytes head, bool allFormats) {
    return allFormats ? ContainerOf(head) != ContainerKind::Unknown : IsTagHeader(head);
}

int IsSupportedBy(std::uintptr_t dw) {
    // A host that passes on a failed CreateFile's result without looking has
    // no file to probe; taken for an address, the value would be read and
    // the host would crash.
    if (dw == reinterpret_cast<std::uintptr_t>(INVALID_HANDLE_VALUE))
        return 0;
    const bool allFormats = CurrentPluginSettings().allFormats;
    // The host hands over 2 KB or more of the file's head; no more is looked
    // at than the magic needs.
    if (dw >= kHandleLimit) {
        const Bytes head(reinterpret_cast<const std::uint8_t*>(dw),
                         allFormats ? kContainerHeadBytes : kMagicBytes);
        return IsKnownHead(head, allFormats) ? 1 : 0;
    }
    std::uint8_t first[kContainerHeadBytes];
    const DWORD wanted = allFormats ? kContainerHeadBytes : kProbeBytes;
    DWORD read = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(dw), first, wanted, &read, nullptr))
        return 0;
    return IsKnownHead(Bytes(first, read), allFormats) ? 1 : 0;
}

// Writes as much of the text as fits with its terminator; returns its length.
// `count` is taken once per call, so that a save meanwhile cannot leave the
// narrow form converting a text never written.
int FillPluginInfo(unsigned count, int infono, LPWSTR buf, int buflen) {
    const auto index = static_cast<unsigned>(infono);
    if (index >= count || buflen < 1)
        return 0;
    const int length = ::lstrlenW(kPluginInfo[index]);
    const int written = length < buflen ? length : buflen - 1;
    ::lstrcpynW(buf, kPluginInfo[index], written + 1);
    return written;
}

} // namespace

extern "C" int WINAPI GetPluginInfoW(int infono, LPWSTR buf, int buflen) {
    return FillPluginInfo(PluginInfoCount(), infono, buf, buflen);
}

extern "C" int WINAPI GetPluginInfo(int infono, LPSTR buf, int buflen) {
    const unsigned count = PluginInfoCount();
    if (static_cast<unsigned>(infono) >= count || buflen < 1)
        return 0;
    wchar_t text[MAX_PATH];
    const int length = FillPluginInfo(count, infono, text, buflen < MAX_PATH ? buflen : MAX_PATH);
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

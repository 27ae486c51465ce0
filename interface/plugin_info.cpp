#include "formats/container_table.h"
#include "id3/picture_locator.h"
#include "interface/exports.h"
#include "settings/plugin_settings.h"

namespace {

constexpr const wchar_t* kInterfaceVersion = L"00AM";
constexpr const wchar_t* kPluginName = L"vellic by Zarvik";

// The pairs as the settings stand at this call: the MP3 pair alone, as it
// always was, or with allformats=1 a pair for every format on the table, in
// its order. OK in the dialog changes them, and a viewer reads the texts
// again right after it closes.
struct PairsInUse {
    std::span<const ContainerRow> rows;
    unsigned count = 0; // texts: the two above, then two a pair
};

PairsInUse CurrentPairs() {
    const std::span<const ContainerRow> rows = ContainerRows();
    PairsInUse pairs{CurrentPluginSettings().allFormats ? rows : rows.first(1), 2};
    for (const ContainerRow& row : pairs.rows)
        pairs.count += static_cast<unsigned>(2 * row.pairs.size());
    return pairs;
}

// Text `index` of the pairs, or null past them. Every text is ASCII.
const char* PairText(const PairsInUse& pairs, unsigned index) {
    unsigned at = 2;
    for (const ContainerRow& row : pairs.rows)
        for (const PluginPair& pair : row.pairs) {
            if (index == at)
                return pair.extensions;
            if (index == at + 1)
                return pair.name;
            at += 2;
        }
    return nullptr;
}

// Handles are small numbers; anything with a bit above 15 set is an address.
constexpr std::uintptr_t kHandleLimit = 0x10000;
constexpr DWORD kProbeBytes = 8;
constexpr std::size_t kMagicBytes = 3;

bool IsKnownHead(Bytes head, bool allFormats) {
    return allFormats ? ContainerRowOf(head) != nullptr : IsTagHeader(head);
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
    const DWORD wanted = allFormats ? static_cast<DWORD>(kContainerHeadBytes) : kProbeBytes;
    DWORD read = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(dw), first, wanted, &read, nullptr))
        return 0;
    return IsKnownHead(Bytes(first, read), allFormats) ? 1 : 0;
}

// Writes as much of the text as fits with its terminator; returns its length.
// The pairs are taken once per call, so that a save meanwhile cannot leave the
// narrow form converting a text never written.
int FillPluginInfo(const PairsInUse& pairs, int infono, LPWSTR buf, int buflen) {
    const auto index = static_cast<unsigned>(infono);
    if (index >= pairs.count || buflen < 1)
        return 0;
    if (index < 2) {
        const wchar_t* text = index == 0 ? kInterfaceVersion : kPluginName;
        const int length = ::lstrlenW(text);
        const int written = length < buflen ? length : buflen - 1;
        ::lstrcpynW(buf, text, written + 1);
        return written;
    }
    const char* text = PairText(pairs, index);
    int written = 0;
    for (; text[written] != 0 && written + 1 < buflen; ++written)
        buf[written] = static_cast<unsigned char>(text[written]);
    buf[written] = 0;
    return written;
}

} // namespace

extern "C" int WINAPI GetPluginInfoW(int infono, LPWSTR buf, int buflen) {
    return FillPluginInfo(CurrentPairs(), infono, buf, buflen);
}

extern "C" int WINAPI GetPluginInfo(int infono, LPSTR buf, int buflen) {
    const PairsInUse pairs = CurrentPairs();
    if (static_cast<unsigned>(infono) >= pairs.count || buflen < 1)
        return 0;
    wchar_t text[MAX_PATH];
    const int length = FillPluginInfo(pairs, infono, text, buflen < MAX_PATH ? buflen : MAX_PATH);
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

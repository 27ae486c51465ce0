#include "catalogue/entry_names.h"

#include <shlwapi.h>
#include <strsafe.h>

#include <cwchar>
#include <iterator>

#include "win32/local_memory.h"

namespace {

// ".jpg" and the terminator must still fit behind the base name.
constexpr int kMaxBaseUnits = kRecordTextUnits - 5;

// The archive's base name without its extension, followed by ".jpg".
void FormatEntryName(const wchar_t* archiveName, wchar_t (&entryName)[kRecordTextUnits]) {
    // Only the final component is kept, so an archive name of any length fits.
    wchar_t base[MAX_PATH];
    ::lstrcpynW(base, ::PathFindFileNameW(archiveName), MAX_PATH);
    ::PathRenameExtensionW(base, L"");
    if (::lstrlenW(base) > kMaxBaseUnits) {
        int cut = kMaxBaseUnits;
        if (IS_HIGH_SURROGATE(base[cut - 1]))
            --cut;
        base[cut] = 0;
    }
    // The base fits by the cut above, so the name is never truncated.
    (void)::StringCchPrintfW(entryName, kRecordTextUnits, L"%s.jpg", base);
}

// A viewer calling the narrow exports hands over a file's 8.3 short name when
// its long name does not fit the ANSI code page (NeeView does so). Windows and
// Wine make every short name that differs from its long one with a `~`, so
// a name without one costs no look-up.
bool MayBeShortName(const wchar_t* fileName) {
    return std::wcschr(fileName, L'~') != nullptr;
}

// The final component of the file's long name. False, and the name given
// kept as before, when there is none to be had (a failed allocation too) or
// it is the given one but for letter case: the entry takes the letter case of
// the name given, as for any name.
bool LongFileName(const wchar_t* archiveName, wchar_t (&longName)[MAX_PATH]) {
    const wchar_t* given = ::PathFindFileNameW(archiveName);
    if (!MayBeShortName(given))
        return false;
    wchar_t path[MAX_PATH];
    const wchar_t* full = path;
    LocalArrayBlock<wchar_t> grown;
    const DWORD units = ::GetLongPathNameW(archiveName, path, MAX_PATH);
    if (units == 0)
        return false;
    if (units >= MAX_PATH) {
        // Folders given short may pass MAX_PATH once they are long.
        grown = AllocateLocalArray<wchar_t>(units, LocalFill::Uninitialised);
        if (!grown.block)
            return false;
        const DWORD written = ::GetLongPathNameW(archiveName, grown.items().data(), units);
        if (written == 0 || written >= units)
            return false;
        full = grown.items().data();
    }
    const wchar_t* base = ::PathFindFileNameW(full);
    if (::lstrlenW(base) >= MAX_PATH ||
        ::CompareStringOrdinal(base, -1, given, -1, TRUE) == CSTR_EQUAL)
        return false;
    ::lstrcpynW(longName, base, MAX_PATH);
    return true;
}

} // namespace

void NameEntry(const wchar_t* archiveName, EntryNameFits fits,
               wchar_t (&entryName)[kRecordTextUnits]) {
    wchar_t longName[MAX_PATH];
    if (LongFileName(archiveName, longName)) {
        FormatEntryName(longName, entryName);
        if (!fits || fits(entryName))
            return;
    }
    FormatEntryName(archiveName, entryName);
}

namespace {

// The ID3v2 picture types' names (ID3v2.3 section 4.15), in English.
constexpr const wchar_t* kPictureKinds[] = {
    L"Other",
    L"File icon",
    L"Other file icon",
    L"Front cover",
    L"Back cover",
    L"Leaflet page",
    L"Media",
    L"Lead artist",
    L"Artist",
    L"Conductor",
    L"Band",
    L"Composer",
    L"Lyricist",
    L"Recording location",
    L"During recording",
    L"During performance",
    L"Video capture",
    L"Bright coloured fish",
    L"Illustration",
    L"Band logo",
    L"Publisher logo",
};

// Types past the list, and items that carry none (MP4's covr), are Other.
const wchar_t* PictureKind(std::int16_t type) {
    if (type < 0 || static_cast<std::size_t>(type) >= std::size(kPictureKinds))
        return kPictureKinds[0];
    return kPictureKinds[type];
}

} // namespace

void NamePictureEntry(ByteSource& source, const FoundPicture& picture, std::size_t index,
                      wchar_t (&entryName)[kRecordTextUnits]) {
    char narrow[8] = {};
    NamePictureExtension(source, picture, narrow);
    wchar_t extension[sizeof narrow] = {};
    for (std::size_t c = 0; c + 1 < sizeof narrow; ++c)
        extension[c] = static_cast<unsigned char>(narrow[c]);
    // Two digits while fewer than 100 entries; the cap keeps it so.
    constexpr int kDigits = kMaxPictureEntries < 100 ? 2 : 3;
    (void)::StringCchPrintfW(entryName, kRecordTextUnits, L"%0*u %s.%s", kDigits,
                             static_cast<unsigned>(index + 1), PictureKind(picture.item.type),
                             extension);
}

#include "interface/extraction.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "catalogue/picture_fetch.h"
#include "win32/unique_handle.h"

namespace {

// An unterminated field gives no name at all rather than one read past it.
std::wstring_view FieldText(std::span<const wchar_t> field) {
    const auto end = std::find(field.begin(), field.end(), L'\0');
    if (end == field.end())
        return {};
    return {field.data(), static_cast<std::size_t>(end - field.begin())};
}

// The name is ours, made from the archive's base name, but a cached or
// damaged record must still never steer the file out of the directory.
// Entry names end in ".jpg", so Windows never trims a trailing dot or space
// from them and the file keeps exactly this name.
bool IsPlainFileName(std::wstring_view name) {
    if (name.empty() || name == L"." || name == L"..")
        return false;
    return name.find_first_of(L"\\/:") == std::wstring_view::npos;
}

// Folded by hand: the locale's comparison is not the path parser's, and no
// letter of these names has a non-ASCII case partner.
bool IsAsciiWord(std::wstring_view text, std::string_view upper) {
    if (text.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c != upper[i] && c != upper[i] + (L'a' - L'A'))
            return false;
    }
    return true;
}

// The Latin-1 superscripts count as port digits too.
bool IsPortDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
}

// Windows 10 and earlier open a device for a final component whose part
// before the first dot, trailing spaces dropped, names one: "nul.tar.jpg"
// and "COM1 .jpg" as much as "NUL.jpg". Decided here for every Windows, so
// that the picture never goes to a device whatever the system's rules.
bool IsDeviceName(std::wstring_view name) {
    std::wstring_view stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.remove_suffix(1);
    if (stem.size() == 3)
        return IsAsciiWord(stem, "CON") || IsAsciiWord(stem, "PRN") || IsAsciiWord(stem, "AUX") ||
               IsAsciiWord(stem, "NUL");
    if (stem.size() == 4 && IsPortDigit(stem[3]))
        return IsAsciiWord(stem.substr(0, 3), "COM") || IsAsciiWord(stem.substr(0, 3), "LPT");
    return false;
}

// Joined as given into fewer than MAX_PATH units, false past them, never
// tidied: tidying reads "\\..x.jpg" as a step up.
bool JoinWithinMaxPath(std::wstring_view directory, std::wstring_view name,
                       wchar_t (&path)[MAX_PATH]) {
    // An empty folder would mean the host's current one, which it never named.
    if (directory.empty())
        return false;
    const bool separated = directory.back() == L'\\' || directory.back() == L'/';
    const std::size_t units = directory.size() + (separated ? 0 : 1) + name.size();
    if (units >= MAX_PATH)
        return false;
    wchar_t* out = std::copy(directory.begin(), directory.end(), path);
    if (!separated)
        *out++ = L'\\';
    out = std::copy(name.begin(), name.end(), out);
    *out = 0;
    return true;
}

} // namespace

ResultCode ExtractToDirectory(const ArchiveSource& source, const CoverOptions& options,
                              const fileInfoW& entry, const wchar_t* directory,
                              const RememberedPicture* remembered) {
    const std::wstring_view name = FieldText(entry.filename);
    wchar_t path[MAX_PATH];
    if (!directory || !IsPlainFileName(name) || IsDeviceName(name) ||
        !JoinWithinMaxPath(directory, name, path))
        return ResultCode::WriteError;
    // Refused before the picture is read, which may take seconds and most of
    // the host's memory; CREATE_NEW below still guards against a file that
    // appears meanwhile.
    if (::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
        return ResultCode::WriteError;

    FetchedPicture picture;
    if (const ResultCode fetched =
            FetchPicture(source, options, entry.filesize, picture, entry.position, remembered);
        fetched != ResultCode::Success)
        return fetched;

    unique_hfile file(
        ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return ResultCode::WriteError;
    // Something other than a new file on disk answered to the name: it gets
    // no bytes, and it is not ours to delete.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        return ResultCode::WriteError;

    // The items the fetch wrote, never LocalSize, which may report a larger
    // block. One write takes them: a located picture's length is a signed
    // 32-bit count.
    const std::span<const std::uint8_t> bytes = picture.bytes.items();
    const auto size = static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    const bool complete =
        ::WriteFile(file.get(), bytes.data(), size, &written, nullptr) && written == size;
    file.reset();
    if (!complete) {
        ::DeleteFileW(path);
        return ResultCode::WriteError;
    }
    return ResultCode::Success;
}

#include "catalogue/archive_file.h"

#include <algorithm>

unique_hfile OpenArchiveFile(const wchar_t* name) {
    return unique_hfile(::CreateFileW(name, GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
}

// The handle is private to one call, so moving its position is safe; a read
// with an OVERLAPPED offset would do the same but costs many times more under
// Wine. Offsets are 64-bit in both builds.
std::optional<std::size_t> ReadArchiveAt(HANDLE file, std::uint64_t offset,
                                         std::span<std::uint8_t> into) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    const auto count = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
    DWORD read = 0;
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
        !::ReadFile(file, into.data(), count, &read, nullptr))
        return std::nullopt;
    return read;
}

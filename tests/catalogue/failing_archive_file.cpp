// Stands in for the catalogue's archive_file.cpp in the test builds; opens and
// reads as the plain one does, under the seam's control.
#include <algorithm>

#include "catalogue/archive_file.h"
#include "tests/catalogue/archive_file_seam.h"

ArchiveFileSeam& FileSeam() {
    static ArchiveFileSeam seam;
    return seam;
}

unique_hfile OpenArchiveFile(const wchar_t* name) {
    ++FileSeam().opens;
    return unique_hfile(::CreateFileW(name, GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
}

std::optional<std::size_t> ReadArchiveAt(HANDLE file, std::uint64_t offset,
                                         std::span<std::uint8_t> into) {
    ArchiveFileSeam& seam = FileSeam();
    if (seam.reads++ == seam.stepBeforeRead && seam.step)
        seam.step();
    if (offset < seam.failTo && offset + into.size() > seam.failFrom)
        return std::nullopt;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    const auto count = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
    DWORD read = 0;
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
        !::ReadFile(file, into.data(), count, &read, nullptr))
        return std::nullopt;
    return read;
}

#include "catalogue/archive_file.h"

#include "win32/file_reads.h"

unique_hfile OpenArchiveFile(const wchar_t* name, FileSharing sharing) {
    return sharing == FileSharing::WithoutWriters ? OpenWithoutWritersForReading(name)
                                                  : OpenSharedForReading(name);
}

std::optional<std::size_t> ReadArchiveAt(HANDLE file, std::uint64_t offset,
                                         std::span<std::uint8_t> into) {
    return ReadFileAt(file, offset, into);
}

// Stands in for the catalogue's archive_file.cpp in the test builds; opens and
// reads as the plain one does, under the seam's control.
#include "catalogue/archive_file.h"
#include "win32/file_reads.h"
#include "tests/catalogue/archive_file_seam.h"

ArchiveFileSeam& FileSeam() {
    static ArchiveFileSeam seam;
    return seam;
}

unique_hfile OpenArchiveFile(const wchar_t* name, FileSharing sharing) {
    ArchiveFileSeam& seam = FileSeam();
    if (seam.opens++ == seam.stepBeforeOpen && seam.step)
        seam.step();
    if (sharing == FileSharing::WithoutWriters) {
        ++FileSeam().opensWithoutWriters;
        return OpenWithoutWritersForReading(name);
    }
    return OpenSharedForReading(name);
}

std::optional<std::size_t> ReadArchiveAt(HANDLE file, std::uint64_t offset,
                                         std::span<std::uint8_t> into) {
    ArchiveFileSeam& seam = FileSeam();
    if (seam.reads++ == seam.stepBeforeRead && seam.step)
        seam.step();
    if (offset < seam.failTo && offset + into.size() > seam.failFrom)
        return std::nullopt;
    const auto got = ReadFileAt(file, offset, into);
    seam.bytesRead += got.value_or(0);
    return got;
}

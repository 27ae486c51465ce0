#include "catalogue/opened_archive.h"

#include <algorithm>
#include <cstring>

#include "win32/local_memory.h"

namespace {

std::optional<std::size_t> ReadOpenedArchive(void* user, std::uint64_t offset,
                                             std::span<std::uint8_t> into) {
    return ReadArchiveAt(static_cast<OpenedArchive*>(user)->handle.get(), offset, into);
}

// Two plain queries rather than GetFileInformationByHandle, which also asks
// for the volume's serial number, under Wine more than the rest of a view
// costs (the README gives the figure). FileBasicInfo gives both times for
// what GetFileTime, the same query under Wine, cost for one.
bool ReadStamp(HANDLE file, FileStamp& stamp) {
    LARGE_INTEGER size{};
    FILE_BASIC_INFO basic{};
    if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
        !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return false;
    stamp.size = static_cast<std::uint64_t>(size.QuadPart);
    const auto written = static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart);
    stamp.lastWrite = {static_cast<DWORD>(written), static_cast<DWORD>(written >> 32)};
    stamp.changed = basic.ChangeTime.QuadPart;
    stamp.changeKept = stamp.changed != 0;
    return true;
}

// The larger window, holding what the smaller one held.
std::span<std::uint8_t> GrowWindow(void* user, std::size_t bytes) {
    LocalArrayBlock<std::uint8_t>& window = static_cast<OpenedArchive*>(user)->window;
    LocalArrayBlock<std::uint8_t> larger =
        AllocateLocalArray<std::uint8_t>(bytes, LocalFill::Uninitialised);
    if (!larger.block)
        return {};
    TouchPages(larger);
    const std::span<std::uint8_t> held = window.items();
    std::memcpy(larger.block.get(), held.data(), std::min(held.size(), bytes));
    window = std::move(larger);
    return window.items();
}

constexpr SourceIo kOpenedArchiveIo = {ReadOpenedArchive, GrowWindow};

} // namespace

bool SameStamp(const FileStamp& a, const FileStamp& b) {
    return a.size == b.size && a.lastWrite.dwLowDateTime == b.lastWrite.dwLowDateTime &&
           a.lastWrite.dwHighDateTime == b.lastWrite.dwHighDateTime && a.changed == b.changed;
}

ResultCode OpenArchiveUnread(const wchar_t* name, OpenedArchive& file, FileSharing sharing) {
    file.handle = OpenArchiveFile(name, sharing);
    // A program that holds the file open for writing (a player, a tagger
    // left open) refuses the open that shuts writers out for good; the file
    // is read beside it then, as a listing reads it, and only the stamp
    // tells a write.
    for (int waits = 0; !file.handle && sharing == FileSharing::WithoutWriters &&
                        ::GetLastError() == ERROR_SHARING_VIOLATION;
         ++waits) {
        if (waits == kWriterWaits)
            sharing = FileSharing::WithWriters;
        else
            ::Sleep(1);
        file.handle = OpenArchiveFile(name, sharing);
    }
    if (!file.handle)
        return ResultCode::ReadError;
    // A pipe or a serial device may block a read for good, and seeking one is
    // undefined: only a file on disk is read at all. Kept for Windows, though
    // no test can tell it is there: under Wine, NUL, pipes and CONIN$ fail at
    // GetFileTime as well.
    if (::GetFileType(file.handle.get()) != FILE_TYPE_DISK ||
        !ReadStamp(file.handle.get(), file.opened))
        return ResultCode::ReadError;
    return ResultCode::Success;
}

ResultCode AttachWindow(OpenedArchive& file) {
    // A small file needs no larger window than itself. The window starts at
    // the first read-ahead and grows only for a long run: a block of a
    // megabyte is mapped afresh for each request and faults in page by page,
    // which under Wine costs more than reading a megabyte through the first
    // window (the README gives the figure), so a run shorter than that (a
    // cover of 700 KB in base64) is read without it.
    const auto windowFor = [&](std::size_t most) {
        return static_cast<std::size_t>(
            std::clamp<std::uint64_t>(file.opened.size, kMaxSlice, most));
    };
    const std::size_t windowBytes = windowFor(kFirstReadAhead);
    file.window = AllocateLocalArray<std::uint8_t>(windowBytes, LocalFill::Uninitialised);
    if (!file.window.block)
        return ResultCode::OutOfMemory;
    TouchPages(file.window);
    file.source = ReaderSource(file.opened.size, file.window.items(), kOpenedArchiveIo, &file);
    AllowScratchGrowth(file.source, windowFor(kArchiveWindowBytes), kArchiveLongRun);
    return ResultCode::Success;
}

ResultCode OpenArchive(const wchar_t* name, OpenedArchive& file, FileSharing sharing) {
    if (const ResultCode opened = OpenArchiveUnread(name, file, sharing);
        opened != ResultCode::Success)
        return opened;
    return AttachWindow(file);
}

ResultCode CheckUnchanged(const OpenedArchive& file) {
    FileStamp now;
    if (!ReadStamp(file.handle.get(), now) || !SameStamp(now, file.opened))
        return ResultCode::ReadError;
    return ResultCode::Success;
}

ResultCode ResultOf(CoverStatus status) {
    switch (status) {
    case CoverStatus::ReadError:
        return ResultCode::ReadError;
    case CoverStatus::NotThisFormat:
        return ResultCode::UnknownFormat;
    case CoverStatus::Found:
    case CoverStatus::NoPicture:
        break;
    }
    return ResultCode::Success;
}

ResultCode FindArchiveCover(OpenedArchive& file, const CoverOptions& options,
                            CoverLocation& where) {
    where = FindCover(file.source, options);
    return ResultOf(where.status);
}

ResultCode FindArchivePictures(OpenedArchive& file, const CoverOptions& options,
                               AllPictures& pictures) {
    pictures = FindAllPictures(file.source, options);
    return ResultOf(pictures.status);
}

ResultCode CopyArchivePicture(OpenedArchive& file, const FoundPicture& picture,
                              std::span<std::uint8_t> into) {
    return CopyFoundPicture(file.source, picture, into) ? ResultCode::Success
                                                        : ResultCode::ReadError;
}

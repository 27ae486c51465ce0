#include "catalogue/whole_file.h"

#include "catalogue/local_memory.h"

unique_hfile OpenForReading(const wchar_t* name) {
    return unique_hfile(
        ::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

ResultCode ReadWholeFile(const wchar_t* name, WholeFile& file) {
    unique_hfile handle = OpenForReading(name);
    if (!handle)
        return ResultCode::ReadError;

    // The full size is asked for so that the low half of a huge file is never
    // taken for its size; the host's records cannot describe such files.
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle.get(), &size))
        return ResultCode::ReadError;
    if (size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF)
        return ResultCode::OutOfMemory;
    const auto bytes = static_cast<std::uint32_t>(size.QuadPart);

    unique_hlocal buffer = AllocateLocal(bytes, LocalFill::Uninitialised);
    if (!buffer)
        return ResultCode::OutOfMemory;

    DWORD read = 0;
    if (!::ReadFile(handle.get(), buffer.get(), bytes, &read, nullptr) || read != bytes)
        return ResultCode::ReadError;
    if (!::GetFileTime(handle.get(), nullptr, nullptr, &file.lastWrite))
        return ResultCode::ReadError;

    file.buffer = std::move(buffer);
    file.size = bytes;
    return ResultCode::Success;
}

ResultCode LocateFilePicture(const wchar_t* name, LocatedPicture& picture, FILETIME* lastWrite) {
    WholeFile file;
    if (const ResultCode read = ReadWholeFile(name, file); read != ResultCode::Success)
        return read;
    picture = LocatePicture(file.bytes());
    if (picture.status == LocateStatus::OutOfMemory)
        return ResultCode::OutOfMemory;
    if (lastWrite)
        *lastWrite = file.lastWrite;
    return ResultCode::Success;
}

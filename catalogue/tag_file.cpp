#include "catalogue/tag_file.h"

#include <algorithm>

#include "catalogue/local_memory.h"

namespace {

// The handle is private to one call, so moving its position is safe; a read
// with an OVERLAPPED offset would do the same but costs many times more under
// Wine. Offsets are 64-bit in both builds.
std::optional<std::size_t> ReadFileAt(void* context, std::uint64_t offset,
                                      std::span<std::uint8_t> into) {
    const auto file = static_cast<HANDLE>(context);
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    const auto count = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
    DWORD read = 0;
    if (!::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
        !::ReadFile(file, into.data(), count, &read, nullptr))
        return std::nullopt;
    return read;
}

} // namespace

unique_hfile OpenForReading(const wchar_t* name) {
    return unique_hfile(
        ::CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

ResultCode OpenTagFile(const wchar_t* name, TagFile& file) {
    file.handle = OpenForReading(name);
    if (!file.handle)
        return ResultCode::ReadError;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.handle.get(), &size) || size.QuadPart < 0)
        return ResultCode::ReadError;
    // A small file needs no larger window than itself.
    const auto fileBytes = static_cast<std::uint64_t>(size.QuadPart);
    const auto windowBytes =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(fileBytes, kMaxSlice, kTagWindowBytes));
    file.window = AllocateLocal(windowBytes, LocalFill::Uninitialised);
    if (!file.window)
        return ResultCode::OutOfMemory;
    file.source =
        ReaderSource(fileBytes, {static_cast<std::uint8_t*>(file.window.get()), windowBytes},
                     ReadFileAt, file.handle.get());
    return ResultCode::Success;
}

ResultCode FindFilePicture(TagFile& file, const WalkOptions& options, PictureLocation& where) {
    where = FindPicture(file.source, options);
    return where.status == LocateStatus::ReadError ? ResultCode::ReadError : ResultCode::Success;
}

ResultCode ReadFilePicture(TagFile& file, const PictureLocation& where,
                           std::span<std::uint8_t> into) {
    return CopyPicture(file.source, where, into) ? ResultCode::Success : ResultCode::ReadError;
}

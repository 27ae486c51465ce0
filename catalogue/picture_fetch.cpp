#include "catalogue/picture_fetch.h"

#include "catalogue/local_memory.h"
#include "catalogue/tag_file.h"

ResultCode FetchPicture(const wchar_t* archiveName, const WalkOptions& options, HLOCAL* blockOut) {
    TagFile file;
    if (const ResultCode opened = OpenTagFile(archiveName, file); opened != ResultCode::Success)
        return opened;
    PictureLocation where;
    if (const ResultCode found = FindFilePicture(file, options, where);
        found != ResultCode::Success)
        return found;

    // The picture is read straight into the block the caller receives.
    unique_hlocal block =
        AllocateLocal(static_cast<std::size_t>(where.length), LocalFill::Uninitialised);
    if (!block) {
        *blockOut = nullptr;
        return ResultCode::OutOfMemory;
    }
    const std::span<std::uint8_t> picture(static_cast<std::uint8_t*>(block.get()),
                                          static_cast<std::size_t>(where.length));
    if (const ResultCode read = ReadFilePicture(file, where, picture); read != ResultCode::Success)
        return read;
    *blockOut = block.release();
    return ResultCode::Success;
}

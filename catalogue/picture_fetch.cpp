#include "catalogue/picture_fetch.h"

#include <cstring>

#include "catalogue/local_memory.h"
#include "catalogue/whole_file.h"

ResultCode FetchPicture(const wchar_t* archiveName, HLOCAL* blockOut) {
    // One walk gives both the length and the bytes.
    LocatedPicture picture;
    if (const ResultCode located = LocateFilePicture(archiveName, picture);
        located != ResultCode::Success)
        return located;

    const auto length = static_cast<std::size_t>(picture.length);
    unique_hlocal block = AllocateLocal(length, LocalFill::Uninitialised);
    if (!block) {
        *blockOut = nullptr;
        return ResultCode::OutOfMemory;
    }
    if (length != 0)
        std::memcpy(block.get(), picture.block.get(), length);
    *blockOut = block.release();
    return ResultCode::Success;
}

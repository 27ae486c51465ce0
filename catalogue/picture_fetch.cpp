#include "catalogue/picture_fetch.h"

#include <cstring>

#include "catalogue/local_memory.h"
#include "catalogue/whole_file.h"
#include "id3/picture_locator.h"

ResultCode FetchPicture(const wchar_t* archiveName, HLOCAL* blockOut) {
    WholeFile file;
    if (const ResultCode read = ReadWholeFile(archiveName, file); read != ResultCode::Success)
        return read;

    // One walk gives both the length and the bytes.
    const LocatedPicture picture = LocatePicture(file.bytes());
    if (picture.status == LocateStatus::OutOfMemory)
        return ResultCode::OutOfMemory;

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

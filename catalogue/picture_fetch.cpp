#include "catalogue/picture_fetch.h"

#include <utility>

#include "catalogue/opened_archive.h"

namespace {

// One fetch. `checkedOnCopy` tells that its cover is a text the search left
// for the copy to check.
ResultCode FetchOnce(const ArchiveSource& source, const CoverOptions& options,
                     std::uintptr_t listedBytes, FetchedPicture& fetched, std::uintptr_t position,
                     bool& checkedOnCopy) {
    fetched = {};
    checkedOnCopy = false;
    // Fetches stay by name: no host fetches from memory.
    if (source.kind != SourceKind::File)
        return ResultCode::NotImplemented;
    // Writers shut out for the walk and the copy, so that both read one
    // version of the file; a writer that holds the file already leaves the
    // stamp alone to tell.
    OpenedArchive file;
    if (const ResultCode opened = OpenArchive(source.name, file, FileSharing::WithoutWriters);
        opened != ResultCode::Success)
        return opened;
    CoverLocation where;
    // A file its listing found a cover in, that is now no such file at all,
    // was rewritten since: the listing no longer fits it.
    if (options.allPictures) {
        // On the stack: the cap bounds it to about 11 KB.
        AllPictures pictures;
        if (const ResultCode found = FindArchivePictures(file, options, pictures);
            found != ResultCode::Success)
            return found == ResultCode::UnknownFormat ? ResultCode::ReadError : found;
        if (pictures.count > 0) {
            // An entry the file no longer holds was listed from another version of it.
            if (position >= pictures.count)
                return ResultCode::ReadError;
            where = pictures.entries[position].where;
        } else if (position != 0) {
            return ResultCode::ReadError;
        }
    } else if (const ResultCode found = FindArchiveCover(file, options, where);
               found != ResultCode::Success) {
        return found == ResultCode::UnknownFormat ? ResultCode::ReadError : found;
    }
    checkedOnCopy = options.checkTextsOnCopy && where.holder == CoverHolder::Item &&
                    where.item.coding == PictureCoding::OggBase64;
    // The file was cut, emptied or re-tagged since it was listed: a host that
    // sizes its copy by the listing would over-read or cut another length,
    // and an empty block would read as a picture of nothing.
    if (where.length < 0 || static_cast<std::uint64_t>(where.length) != listedBytes)
        return ResultCode::ReadError;

    // The picture is read straight into the block the caller receives.
    LocalArrayBlock<std::uint8_t> picture = AllocateLocalArray<std::uint8_t>(
        static_cast<std::size_t>(where.length), LocalFill::Uninitialised);
    if (!picture.block) {
        fetched.blockFailed = true;
        return ResultCode::OutOfMemory;
    }
    if (const ResultCode read = CopyArchiveCover(file, where, picture.items());
        read != ResultCode::Success)
        return read;
    // Bytes from two versions of the file are no picture.
    if (const ResultCode unchanged = CheckUnchanged(file); unchanged != ResultCode::Success)
        return unchanged;
    fetched.bytes = std::move(picture);
    return ResultCode::Success;
}

} // namespace

ResultCode FetchPicture(const ArchiveSource& source, const CoverOptions& options,
                        std::uintptr_t listedBytes, FetchedPicture& fetched,
                        std::uintptr_t position) {
    bool checkedOnCopy = false;
    if (!options.allPictures) {
        // An Ogg cover's base64 is checked as the copy decodes it, so that
        // the text is read once, not twice. A cover so found that fails its
        // copy or its listed length may be one the listing passed over: the
        // search that checks every text gives the answer then.
        CoverOptions once = options;
        once.checkTextsOnCopy = true;
        const ResultCode fetchedOnce =
            FetchOnce(source, once, listedBytes, fetched, position, checkedOnCopy);
        if (fetchedOnce != ResultCode::ReadError || !checkedOnCopy)
            return fetchedOnce;
    }
    return FetchOnce(source, options, listedBytes, fetched, position, checkedOnCopy);
}

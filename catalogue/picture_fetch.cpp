#include "catalogue/picture_fetch.h"

#include <utility>

#include "catalogue/opened_archive.h"

namespace {

// The block the picture is read straight into, which the caller receives:
// refused when its length is not the listed one, since the file was cut,
// emptied or re-tagged since it was listed, and a host that sizes its copy by
// the listing would over-read or cut another length.
struct ListedBlock {
    std::uintptr_t listedBytes = 0;
    FetchedPicture* fetched = nullptr;
};

bool TakeBlock(void* user, std::int32_t length, std::span<std::uint8_t>& into) {
    ListedBlock& sink = *static_cast<ListedBlock*>(user);
    if (length < 0 || static_cast<std::uint64_t>(length) != sink.listedBytes ||
        sink.fetched->blockFailed)
        return false;
    sink.fetched->bytes = AllocateLocalArray<std::uint8_t>(static_cast<std::size_t>(length),
                                                           LocalFill::Uninitialised);
    if (!sink.fetched->bytes.block) {
        sink.fetched->blockFailed = true;
        return false;
    }
    into = sink.fetched->bytes.items();
    return true;
}

// The entry at `position` of every picture, as the listing names them.
ResultCode FetchEntry(OpenedArchive& file, const CoverOptions& options, std::uintptr_t position,
                      ListedBlock& sink) {
    // On the stack: the cap bounds it to about 11 KB.
    AllPictures pictures;
    if (const ResultCode found = FindArchivePictures(file, options, pictures);
        found != ResultCode::Success)
        return found;
    FoundPicture picture;
    if (pictures.count > 0) {
        // An entry the file no longer holds was listed from another version of it.
        if (position >= pictures.count)
            return ResultCode::ReadError;
        picture = pictures.entries[position];
    } else if (position != 0) {
        return ResultCode::ReadError;
    }
    std::span<std::uint8_t> into;
    if (!TakeBlock(&sink, picture.item.length, into))
        return sink.fetched->blockFailed ? ResultCode::OutOfMemory : ResultCode::ReadError;
    return picture.item.length > 0 ? CopyArchivePicture(file, picture, into) : ResultCode::Success;
}

ResultCode ResultOf(FetchEnd end, const FetchedPicture& fetched) {
    switch (end) {
    case FetchEnd::Copied:
        return ResultCode::Success;
    case FetchEnd::NotThisFormat:
        return ResultCode::UnknownFormat;
    case FetchEnd::Refused:
        return fetched.blockFailed ? ResultCode::OutOfMemory : ResultCode::ReadError;
    case FetchEnd::NoPicture:
    case FetchEnd::ReadError:
        break;
    }
    return ResultCode::ReadError;
}

} // namespace

ResultCode FetchPicture(const ArchiveSource& source, const CoverOptions& options,
                        std::uintptr_t listedBytes, FetchedPicture& fetched,
                        std::uintptr_t position) {
    fetched = {};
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
    ListedBlock sink{listedBytes, &fetched};
    ResultCode read = ResultCode::Success;
    if (options.allPictures) {
        read = FetchEntry(file, options, position, sink);
    } else {
        FetchEnd end = FetchCover(file.source, options, {&TakeBlock, &sink});
        // A file with no picture lists an entry of size 0, and is fetched as one.
        std::span<std::uint8_t> none;
        if (end == FetchEnd::NoPicture)
            end = TakeBlock(&sink, 0, none) ? FetchEnd::Copied : FetchEnd::Refused;
        read = ResultOf(end, fetched);
    }
    // A file its listing found a cover in, that is now no such file at all,
    // was rewritten since: the listing no longer fits it.
    if (read == ResultCode::UnknownFormat)
        read = ResultCode::ReadError;
    // Bytes from two versions of the file are no picture.
    if (read == ResultCode::Success)
        read = CheckUnchanged(file);
    if (read != ResultCode::Success) {
        const bool blockFailed = fetched.blockFailed;
        fetched = {};
        fetched.blockFailed = blockFailed;
    }
    return read;
}

#include "catalogue/picture_fetch.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "catalogue/archive_file.h"
#include "catalogue/opened_archive.h"
#include "formats/stored_picture.h"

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

enum class Recalled : std::uint8_t { Served, NotServed, OutOfMemory };

// The picture from where the listing found it: the bytes in front of it read
// in one read and compared, its stored bytes in one more, straight into the
// block the caller receives (of their length, decoded in place and then cut
// to the picture's when they are stored encoded; a compressed frame's into a
// block of their own, inflated into the caller's). NotServed, and nothing
// delivered, when the stamp or those bytes are not as the listing saw them,
// or a read or the decode fails: the walk answers then.
Recalled FetchRemembered(const OpenedArchive& file, const RememberedPicture& remembered,
                         std::uintptr_t listedBytes, FetchedPicture& fetched) {
    const PictureItem& item = remembered.item;
    const auto stored = StoredSpan(item);
    if (!file.opened.changeKept || !SameStamp(file.opened, remembered.stamp) || !stored ||
        item.length <= 0 || static_cast<std::uint64_t>(item.length) != listedBytes)
        return Recalled::NotServed;
    // A rewrite within one tick of the file system's clock keeps the stamp;
    // offsets it made stale then serve no other frame's bytes.
    std::array<std::uint8_t, kRememberedHeaderBytes> header;
    const auto headerSize = static_cast<std::size_t>(item.header.size);
    const std::span<std::uint8_t> now(header.data(), headerSize);
    const auto readHeader = ReadArchiveAt(file.handle.get(), item.header.offset, now);
    if (!readHeader || *readHeader != headerSize ||
        !std::equal(now.begin(), now.end(), remembered.header.begin()))
        return Recalled::NotServed;
    LocalArrayBlock<std::uint8_t> block = AllocateLocalArray<std::uint8_t>(
        static_cast<std::size_t>(*stored), LocalFill::Uninitialised);
    if (!block.block) {
        fetched.blockFailed = true;
        return Recalled::OutOfMemory;
    }
    TouchPages(block);
    const auto read = ReadArchiveAt(file.handle.get(), item.offset, block.items());
    if (!read || *read != block.count)
        return Recalled::NotServed;
    if (!DecodesInPlace(item.coding)) {
        // A compressed frame, inflated from its stored bytes into the block the caller receives.
        LocalArrayBlock<std::uint8_t> picture = AllocateLocalArray<std::uint8_t>(
            static_cast<std::size_t>(item.length), LocalFill::Uninitialised);
        if (!picture.block) {
            fetched.blockFailed = true;
            return Recalled::OutOfMemory;
        }
        if (!InflateStored(item, block.items(), picture.items()))
            return Recalled::NotServed;
        fetched.bytes = std::move(picture);
        return Recalled::Served;
    }
    const auto length = DecodeInPlace(item, block.items());
    if (!length || (*length != block.count && !ShrinkLocalArray(block, *length)))
        return Recalled::NotServed;
    fetched.bytes = std::move(block);
    return Recalled::Served;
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
                        std::uintptr_t position, const RememberedPicture* remembered) {
    fetched = {};
    // Fetches stay by name: no host fetches from memory.
    if (source.kind != SourceKind::File)
        return ResultCode::NotImplemented;
    // Writers shut out for the reads, so that all read one version of the
    // file; a writer that holds the file already leaves the stamp alone to
    // tell.
    OpenedArchive file;
    if (const ResultCode opened = OpenArchiveUnread(source.name, file, FileSharing::WithoutWriters);
        opened != ResultCode::Success)
        return opened;
    if (remembered && remembered->known) {
        switch (FetchRemembered(file, *remembered, listedBytes, fetched)) {
        case Recalled::Served:
            if (const ResultCode unchanged = CheckUnchanged(file);
                unchanged != ResultCode::Success) {
                fetched = {};
                return unchanged;
            }
            return ResultCode::Success;
        case Recalled::OutOfMemory:
            return ResultCode::OutOfMemory;
        case Recalled::NotServed:
            fetched = {};
            break;
        }
    }
    if (const ResultCode windowed = AttachWindow(file); windowed != ResultCode::Success)
        return windowed;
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

// The differential check every container fuzzer makes: the reader over the
// bytes in memory, and over the same bytes read on demand through a small
// scratch, must list exactly the pictures the whole-buffer reference cuts
// out, in order, with the same types and bytes. Out-of-bounds reads are the
// sanitizers' part.
//
// Input: one byte of scratch size past kMaxSlice, one of first read-ahead,
// then the file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "formats/ogg_reader.h"
#include "formats/picture_item.h"
#include "bytes/byte_source.h"
#include "tests/support/reference_pictures.h"

namespace container_fuzz {

inline void Require(bool condition) {
    if (!condition)
        std::abort();
}

using Reader = ReaderEnd (*)(ByteSource&, PictureVisit, void*);

inline bool Collect(void* user, const PictureItem& item) {
    static_cast<std::vector<PictureItem>*>(user)->push_back(item);
    return true;
}

inline std::optional<std::size_t> ReadBuffer(void* user, std::uint64_t offset,
                                             std::span<std::uint8_t> into) {
    const Bytes file = *static_cast<const Bytes*>(user);
    Require(offset <= file.size() && into.size() <= file.size() - offset);
    std::memcpy(into.data(), file.data() + offset, into.size());
    return into.size();
}

inline std::vector<std::uint8_t> PictureBytes(ByteSource& source, const PictureItem& item) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(item.length));
    if (item.coding == PictureCoding::OggBase64)
        Require(CopyOggBase64(source, item, bytes));
    else
        Require(item.storedLength == static_cast<std::uint64_t>(item.length) &&
                SourceCopy(source, item.offset, bytes));
    return bytes;
}

inline void RequireSame(ByteSource& source, const std::vector<PictureItem>& items,
                        const reference::ContainerPictures& expected) {
    Require(!source.failed);
    Require(items.size() == expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        Require(items[i].type == expected[i].type);
        Require(PictureBytes(source, items[i]) == expected[i].bytes);
    }
}

inline int Check(const std::uint8_t* data, std::size_t size, Reader read,
                 reference::ContainerPictures (*cut)(const std::vector<std::uint8_t>&)) {
    if (size < 2)
        return 0;
    const std::size_t scratchBytes = kMaxSlice + data[0];
    const std::size_t firstReadAhead = 1 + data[1];
    Bytes file(data + 2, size - 2);
    const std::vector<std::uint8_t> whole(file.begin(), file.end());
    const reference::ContainerPictures expected = cut(whole);

    ByteSource memory = BufferSource(file);
    std::vector<PictureItem> inMemory;
    Require(read(memory, &Collect, &inMemory) != ReaderEnd::ReadFailed);
    RequireSame(memory, inMemory, expected);

    std::vector<std::uint8_t> scratch(scratchBytes);
    ByteSource reader = ReaderSource(file.size(), scratch, {&ReadBuffer}, &file, firstReadAhead);
    std::vector<PictureItem> onDemand;
    Require(read(reader, &Collect, &onDemand) != ReaderEnd::ReadFailed);
    Require(onDemand.size() == inMemory.size());
    for (std::size_t i = 0; i < onDemand.size(); ++i)
        Require(onDemand[i].offset == inMemory[i].offset &&
                onDemand[i].storedLength == inMemory[i].storedLength &&
                onDemand[i].length == inMemory[i].length &&
                onDemand[i].coding == inMemory[i].coding && onDemand[i].type == inMemory[i].type &&
                onDemand[i].mimeOffset == inMemory[i].mimeOffset &&
                onDemand[i].mimeLength == inMemory[i].mimeLength);
    RequireSame(reader, onDemand, expected);
    return 0;
}

} // namespace container_fuzz

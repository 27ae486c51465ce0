#include "catalogue/remembered_pictures.h"

#include <algorithm>
#include <span>

#include "formats/stored_picture.h"

void StartRemembering(const OpenedArchive& file, RememberedPictures& into) {
    into.stamp = file.opened;
    into.count = 0;
    into.headerBytes = 0;
}

void RememberPicture(ByteSource& source, const FoundPicture& found, RememberedPictures& into) {
    if (into.count == into.entries.size())
        return;
    RememberedEntry& entry = into.entries[into.count++];
    entry = {};
    const PictureItem& item = found.item;
    // An empty picture costs its walk nothing to fetch, and a header of none
    // would leave the stamp alone to tell a rewrite.
    const std::uint64_t header = item.header.size;
    if (!into.stamp.changeKept || item.length <= 0 || !StoredSpan(item) || header == 0 ||
        item.header.offset + header != item.offset ||
        header > kRememberedHeaderBytes - into.headerBytes)
        return;
    const std::span<std::uint8_t> bytes(into.headers.data() + into.headerBytes,
                                        static_cast<std::size_t>(header));
    if (!SourceCopy(source, item.header.offset, bytes))
        return;
    entry.offset = item.offset;
    entry.storedLength = item.storedLength;
    entry.headerOffset = item.header.offset;
    entry.inflatedSkip = item.inflatedSkip;
    entry.pagedBytes = item.pages.bytes;
    entry.firstBody = item.pages.firstBody;
    entry.serial = item.pages.serial;
    entry.sequence = item.pages.sequence;
    entry.length = item.length;
    entry.type = item.type;
    entry.headerAt = static_cast<std::uint16_t>(into.headerBytes);
    entry.headerSize = static_cast<std::uint16_t>(header);
    entry.coding = item.coding;
    entry.afterFF = item.afterFF;
    entry.served = true;
    into.headerBytes += bytes.size();
}

bool RecallPicture(const RememberedPictures& from, std::size_t index, RememberedPicture& into) {
    if (index >= from.count || !from.entries[index].served)
        return false;
    const RememberedEntry& entry = from.entries[index];
    into.stamp = from.stamp;
    into.item = {};
    into.item.offset = entry.offset;
    into.item.storedLength = entry.storedLength;
    into.item.inflatedSkip = entry.inflatedSkip;
    into.item.pages = {entry.pagedBytes, entry.firstBody, entry.serial, entry.sequence};
    into.item.length = entry.length;
    into.item.type = entry.type;
    into.item.coding = entry.coding;
    into.item.afterFF = entry.afterFF;
    into.item.header = {entry.headerOffset, entry.headerSize};
    std::copy_n(from.headers.begin() + entry.headerAt, entry.headerSize, into.header.begin());
    return true;
}

void CopyRemembered(const RememberedPictures& from, RememberedPictures& to) {
    to.stamp = from.stamp;
    to.count = from.count;
    std::copy_n(from.entries.begin(), from.count, to.entries.begin());
    to.headerBytes = from.headerBytes;
    std::copy_n(from.headers.begin(), from.headerBytes, to.headers.begin());
}

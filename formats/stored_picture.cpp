#include "formats/stored_picture.h"

std::optional<std::uint64_t> StoredSpan(const PictureItem& item) {
    if (item.length < 0)
        return std::nullopt;
    switch (item.coding) {
    case PictureCoding::Plain:
        return static_cast<std::uint64_t>(item.length);
    case PictureCoding::Unsynchronised:
        return item.storedLength;
    case PictureCoding::OggBase64:
    case PictureCoding::Deflated:
    case PictureCoding::DeflatedUnsynchronised:
        break;
    }
    return std::nullopt;
}

std::optional<std::size_t> DecodeInPlace(const PictureItem& item, std::span<std::uint8_t> stored) {
    const auto span = StoredSpan(item);
    if (!span || *span != stored.size())
        return std::nullopt;
    const auto length = static_cast<std::size_t>(item.length);
    if (item.coding == PictureCoding::Plain)
        return length;
    // ID3v2.3 section 5: the writer put a 00 after every FF; each FF 00 reads
    // as FF. Decoding only ever shortens, so it runs in place.
    std::size_t out = 0;
    bool afterFF = item.afterFF;
    for (std::size_t in = 0; in < stored.size() && out < length; ++in) {
        const std::uint8_t b = stored[in];
        if (afterFF && b == 0) {
            afterFF = false;
            continue;
        }
        stored[out++] = b;
        afterFF = b == 0xFF;
    }
    return out == length ? std::optional(length) : std::nullopt;
}

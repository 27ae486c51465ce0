#include "formats/stored_picture.h"

#include <algorithm>
#include <cstring>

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
    // as FF. Decoding only ever shortens, so it runs in place, a run up to
    // each FF at a time: a picture is mostly other bytes, and before its first
    // dropped 00 nothing moves at all.
    std::size_t out = 0;
    std::size_t in = 0;
    bool afterFF = item.afterFF;
    while (in < stored.size() && out < length) {
        if (afterFF && stored[in] == 0) {
            afterFF = false;
            ++in;
            continue;
        }
        const std::size_t most = std::min(stored.size() - in, length - out);
        const void* ff = std::memchr(stored.data() + in, 0xFF, most);
        const std::size_t run =
            ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - stored.data()) -
                     in + 1
               : most;
        if (out != in)
            std::memmove(stored.data() + out, stored.data() + in, run);
        out += run;
        in += run;
        afterFF = ff != nullptr;
    }
    return out == length ? std::optional(length) : std::nullopt;
}

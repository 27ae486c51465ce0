// The FLAC reference: the metadata blocks cut out of the whole file.
#pragma once

#include "tests/support/reference_pictures.h"

namespace reference {

inline ContainerPictures FlacPictures(const std::vector<std::uint8_t>& f) {
    ContainerPictures out;
    std::uint64_t at = 0;
    if (HasText(f, 0, "ID3")) {
        if (f.size() < 10)
            return out;
        const std::uint64_t size = (std::uint64_t(f[6] & 0x7F) << 21) |
                                   (std::uint64_t(f[7] & 0x7F) << 14) |
                                   (std::uint64_t(f[8] & 0x7F) << 7) | (f[9] & 0x7F);
        at = 10 + size + ((f[5] & 0x10) ? 10 : 0);
    }
    if (!HasText(f, at, "fLaC"))
        return out;
    at += 4;
    while (at + 4 <= f.size()) {
        const std::uint8_t kind = f[at];
        const std::uint64_t length = Be(f, at + 1, 3);
        if ((kind & 0x7F) == 127 || at + 4 + length > f.size())
            return out;
        if ((kind & 0x7F) == 6) {
            std::vector<std::uint8_t> block(f.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                            f.begin() +
                                                static_cast<std::ptrdiff_t>(at + 4 + length));
            ContainerPicture picture;
            if (FlacBlockPicture(block, picture))
                out.push_back(picture);
        }
        if (kind & 0x80)
            return out;
        at += 4 + length;
    }
    return out;
}

} // namespace reference

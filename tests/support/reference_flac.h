// The FLAC reference: the metadata blocks cut out of the whole file. A
// PICTURE or VORBIS_COMMENT block whose content ends elsewhere than its
// length says is walked by its content where a block, or after the last
// block the audio, can follow it.
#pragma once

#include <optional>

#include "tests/support/reference_pictures.h"

namespace reference {

namespace flac {

// Where a Vorbis comment from `at` ends by its lengths; nothing when it passes
// the file or counts more than 65536 comments.
inline std::optional<std::uint64_t> CommentEnd(const std::vector<std::uint8_t>& f,
                                               std::uint64_t at) {
    if (at + 4 > f.size())
        return std::nullopt;
    at += 4 + Le(f, at, 4);
    if (at + 4 > f.size() || Le(f, at, 4) > 65536)
        return std::nullopt;
    const std::uint64_t count = Le(f, at, 4);
    at += 4;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + 4 > f.size())
            return std::nullopt;
        at += 4 + Le(f, at, 4);
        if (at > f.size())
            return std::nullopt;
    }
    return at;
}

// Where a picture block's content from `at` ends; nothing when a length
// passes the file, or the picture is too long to deliver.
inline std::optional<std::uint64_t> PictureEnd(const std::vector<std::uint8_t>& f,
                                               std::uint64_t at) {
    if (at + 8 > f.size())
        return std::nullopt;
    std::uint64_t p = at + 8 + Be(f, at + 4, 4);
    if (p + 4 > f.size())
        return std::nullopt;
    p += 4 + Be(f, p, 4);
    if (p + 20 > f.size())
        return std::nullopt;
    const std::uint64_t length = Be(f, p + 16, 4);
    p += 20;
    if (length > f.size() - p || length > 0x7FFFFFFF)
        return std::nullopt;
    return p + length;
}

inline bool CanFollow(const std::vector<std::uint8_t>& f, std::uint64_t at, bool last) {
    if (at == f.size())
        return true;
    if (last)
        return at + 2 <= f.size() && f[at] == 0xFF && (f[at + 1] & 0xFE) == 0xF8;
    if (at + 4 > f.size())
        return false;
    const int kind = f[at] & 0x7F;
    return kind != 0 && kind != 127 && at + 4 + Be(f, at + 1, 3) <= f.size();
}

} // namespace flac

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
    for (int n = 0; n < 1024 && at + 4 <= f.size(); ++n) {
        const int kind = f[at] & 0x7F;
        const bool last = (f[at] & 0x80) != 0;
        const std::uint64_t body = at + 4;
        const std::uint64_t stated = body + Be(f, at + 1, 3);
        if (kind == 127 || (kind == 0 && n != 0))
            return out;
        std::optional<std::uint64_t> content;
        if (kind == 6)
            content = flac::PictureEnd(f, body);
        else if (kind == 4)
            content = flac::CommentEnd(f, body);
        const bool byContent = content && *content != stated && flac::CanFollow(f, *content, last);
        if (!byContent && stated > f.size())
            return out;
        const std::uint64_t end = byContent ? *content : stated;
        if (kind == 6 && content && *content <= end) {
            const std::vector<std::uint8_t> block(f.begin() + static_cast<std::ptrdiff_t>(body),
                                                  f.begin() + static_cast<std::ptrdiff_t>(end));
            ContainerPicture picture;
            if (FlacBlockPicture(block, picture))
                out.push_back(picture);
        }
        if (last)
            return out;
        at = end;
    }
    return out;
}

} // namespace reference

// The kind of a file and its picture as the portable locator finds them in
// the file's bytes: the reference the plug-in's answers are held against.
#pragma once

#include <cstdint>
#include <vector>

#include "id3/picture_locator.h"
#include "tests/support/expected_results.h"
#include "tests/support/picture_copy.h"

struct ReferenceAnswer {
    FileKind kind = FileKind::NotMp3;
    CopyStatus status = CopyStatus::NoPicture;
    std::vector<std::uint8_t> picture; // empty unless found
};

inline ReferenceAnswer ReferenceFor(const std::vector<std::uint8_t>& bytes) {
    ReferenceAnswer answer;
    const LocatedPicture located = LocatePicture(Bytes(bytes.data(), bytes.size()));
    answer.status = located.status;
    if (located.status == CopyStatus::Found)
        answer.picture.assign(located.block.get(), located.block.get() + located.length);
    if (bytes.size() < 8 || !IsTagHeader(Bytes(bytes.data(), 3)))
        answer.kind = FileKind::NotMp3;
    else
        answer.kind = answer.picture.empty() ? FileKind::NoPicture : FileKind::Cover;
    return answer;
}

// Which of a file's pictures is its cover. Every reader visits all of a
// file's pictures in order; only this chooses, by the rule of the format.
#pragma once

#include "formats/picture_item.h"

enum class CoverRule : std::uint8_t {
    // The first picture of type 0 (other) or 3 (front cover), as ID3v2.3's
    // APIC walk picks: FLAC, and the ID3v2 tags inside other containers.
    FrontOrOther,
    // MP4's covr items carry no type: the first.
    FirstItem,
    // APEv2: the first "Cover Art (Front)" (type 3), else the first
    // "Cover Art (Other)" (type 0), even when Other comes first.
    FrontThenOther,
    // Ogg: as FrontOrOther over the METADATA_BLOCK_PICTURE items; a legacy
    // COVERART (no type given) counts as type 0 after every one of them.
    FrontOrOtherThenLegacy,
    // An ID3v2 tag's walk chooses, as its version's rule has it (v2.2 takes
    // the first PIC of any type, v2.3 and v2.4 the first APIC of type 0 or
    // 3): the item's coverRank, 1 for such a frame.
    Id3Walk,
    // Matroska attachments (RFC 9559, the attachments' cover names): the
    // walk ranks cover.* 5, cover_land.* 4, small_cover.* 3,
    // small_cover_land.* 2 and any other picture 1.
    MatroskaNames,
};

// How well an item fits the rule: 0 not at all; of the items that fit, the
// first of the highest rank is the cover.
inline int CoverRank(CoverRule rule, const PictureItem& item) {
    const bool frontOrOther = item.type == 0 || item.type == 3;
    switch (rule) {
    case CoverRule::FrontOrOther:
        return frontOrOther ? 1 : 0;
    case CoverRule::FirstItem:
        return 1;
    case CoverRule::FrontThenOther:
        return item.type == 3 ? 2 : item.type == 0 ? 1 : 0;
    case CoverRule::FrontOrOtherThenLegacy:
        return frontOrOther ? 2 : item.type == kNoPictureType ? 1 : 0;
    case CoverRule::Id3Walk:
    case CoverRule::MatroskaNames:
        return item.coverRank;
    }
    return 0;
}

// The highest rank the rule gives: the first item of it is the cover,
// whatever follows.
inline int TopRank(CoverRule rule) {
    switch (rule) {
    case CoverRule::FrontThenOther:
    case CoverRule::FrontOrOtherThenLegacy:
        return 2;
    case CoverRule::MatroskaNames:
        return 5;
    case CoverRule::FrontOrOther:
    case CoverRule::FirstItem:
    case CoverRule::Id3Walk:
        break;
    }
    return 1;
}

// Which of a file's pictures is its cover. Every reader visits all of a
// file's pictures in order; only this chooses, by the rule of the format.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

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
    }
    return 0;
}

// The cover as a reader's items go by: feed each with ConsiderCover.
struct CoverPick {
    CoverRule rule = CoverRule::FrontOrOther;
    std::optional<PictureItem> cover;
    int rank = 0;
};

inline void ConsiderCover(CoverPick& pick, const PictureItem& item) {
    const int rank = CoverRank(pick.rule, item);
    if (rank > pick.rank) {
        pick.cover = item;
        pick.rank = rank;
    }
}

// The highest rank the rule gives: the first item of it is the cover,
// whatever follows.
inline int TopRank(CoverRule rule) {
    return rule == CoverRule::FrontThenOther || rule == CoverRule::FrontOrOtherThenLegacy ? 2 : 1;
}

// A PictureVisit that feeds a CoverPick; it stops the walk at an item of the
// top rank, since no later item can rank higher, as the MP3 walk stops at
// its cover.
inline bool VisitForCover(void* pick, const PictureItem& item) {
    CoverPick& cover = *static_cast<CoverPick*>(pick);
    ConsiderCover(cover, item);
    return cover.rank < TopRank(cover.rule);
}

// The index of the cover among `items`, in the file's order.
inline std::optional<std::size_t> ChooseCover(CoverRule rule, std::span<const PictureItem> items) {
    std::optional<std::size_t> chosen;
    int best = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int rank = CoverRank(rule, items[i]);
        if (rank > best) {
            chosen = i;
            best = rank;
        }
    }
    return chosen;
}

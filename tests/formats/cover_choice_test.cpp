// How a container's cover is chosen among its pictures, by each container's
// rule: over a whole list, and as the pictures are visited one by one.
#include "formats/cover_choice.h"
#include "tests/formats/reading.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(CoverChoice, Rules) {
    struct RuleCase {
        const char* name;
        CoverRule rule;
        std::vector<std::int16_t> types;
        std::optional<std::size_t> cover;
    } cases[] = {
        {"first of 0 or 3", CoverRule::FrontOrOther, {4, 0, 3}, 1},
        {"none of 0 or 3", CoverRule::FrontOrOther, {4, 5}, std::nullopt},
        {"MP4: the first", CoverRule::FirstItem, {kNoPictureType, kNoPictureType}, 0},
        {"APEv2: Front after Other", CoverRule::FrontThenOther, {4, 0, 3}, 2},
        {"APEv2: Other alone", CoverRule::FrontThenOther, {4, 0}, 1},
        {"APEv2: a kind outside the list",
         CoverRule::FrontThenOther,
         {kNoPictureType},
         std::nullopt},
        {"Ogg: COVERART after a block",
         CoverRule::FrontOrOtherThenLegacy,
         {kNoPictureType, 4, 0},
         2},
        {"Ogg: COVERART when no block fits",
         CoverRule::FrontOrOtherThenLegacy,
         {4, kNoPictureType, kNoPictureType},
         1},
        {"nothing", CoverRule::FirstItem, {}, std::nullopt},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PictureItem> items(c.types.size());
        for (std::size_t i = 0; i < c.types.size(); ++i) {
            items[i].type = c.types[i];
            EXPECT_LE(CoverRank(c.rule, items[i]), TopRank(c.rule));
        }
        EXPECT_EQ(tables::ChosenCover(c.rule, items), c.cover);
    }
}

} // namespace

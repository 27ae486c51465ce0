// A finder's answer over a whole buffer, checked to be the answer read on
// demand through each small scratch of the readers' harness.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "tests/formats/container_builder.h"
#include "tests/formats/reading.h"

// `answer(ByteSource&)` is run once on each source; the in-memory one is kept.
template <typename Answer> auto BothReadings(const Data& file, Answer answer) {
    ByteSource memory = BufferSource(file);
    const auto inMemory = answer(memory);
    for (const tables::Scratch& s : tables::kSmallScratches) {
        SCOPED_TRACE(::testing::Message() << "a scratch of " << s.bytes << " bytes");
        std::vector<std::uint8_t> scratch(s.bytes);
        ByteSource onDemand = tables::OnDemand(file, scratch, s.firstReadAhead);
        EXPECT_EQ(answer(onDemand), inMemory);
    }
    return inMemory;
}

// A finder's answer over a whole buffer, checked to be the answer read on
// demand through a scratch smaller than most structures, with short reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "bytes/byte_source.h"
#include "tests/formats/container_builder.h"

// `user` is the file's Data; a read past its end fails, as a file's would.
inline std::optional<std::size_t> ReadData(void* user, std::uint64_t offset,
                                           std::span<std::uint8_t> into) {
    const Data& file = *static_cast<const Data*>(user);
    if (offset > file.size())
        return std::nullopt;
    const std::size_t count = std::min<std::size_t>(into.size(), file.size() - offset);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
    return count;
}

// `answer(ByteSource&)` is run once on each source; the in-memory one is kept.
template <typename Answer> auto BothReadings(const Data& file, Answer answer) {
    ByteSource memory = BufferSource(file);
    const auto inMemory = answer(memory);
    std::vector<std::uint8_t> scratch(kMaxSlice + 5);
    ByteSource onDemand =
        ReaderSource(file.size(), scratch, {&ReadData}, const_cast<Data*>(&file), 7);
    EXPECT_EQ(answer(onDemand), inMemory);
    return inMemory;
}

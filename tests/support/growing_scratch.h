// A reader's scratch that starts small and may grow once, as the plug-in's
// window does: each growth moves the bytes to a new heap block, so that the
// sanitizers catch a window left pointing into the old one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bytes/byte_source.h"

// Stays where its source was made: the source refers to it.
struct GrowingScratch {
    GrowingScratch() = default;
    GrowingScratch(GrowingScratch&&) = delete;
    GrowingScratch& operator=(GrowingScratch&&) = delete;

    std::vector<std::uint8_t> bytes;
    bool refuse = false; // growth fails, as when memory runs out
    // The file's own read, which the source reaches through this record.
    SourceIo file;
    void* fileUser = nullptr;

    static std::optional<std::size_t> Read(void* user, std::uint64_t offset,
                                           std::span<std::uint8_t> into) {
        auto& self = *static_cast<GrowingScratch*>(user);
        return self.file.read(self.fileUser, offset, into);
    }

    static std::span<std::uint8_t> Grow(void* user, std::size_t size) {
        auto& self = *static_cast<GrowingScratch*>(user);
        if (self.refuse)
            return {};
        std::vector<std::uint8_t> larger(size);
        std::copy_n(self.bytes.begin(), std::min(size, self.bytes.size()), larger.begin());
        self.bytes = std::move(larger);
        return self.bytes;
    }

    // A source over `read` whose scratch starts at `start` bytes and may grow to `limit`
    // once a run has read `afterRun` bytes.
    ByteSource Source(std::uint64_t fileSize, std::size_t start, std::size_t limit,
                      const SourceIo& read, void* user, std::size_t firstReadAhead,
                      std::uint64_t afterRun = 0) {
        bytes.assign(start, 0);
        file = read;
        fileUser = user;
        ByteSource source = ReaderSource(
            fileSize, bytes, {&GrowingScratch::Read, &GrowingScratch::Grow}, this, firstReadAhead);
        AllowScratchGrowth(source, limit, afterRun);
        return source;
    }
};

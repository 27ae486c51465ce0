// The bytes of a zlib-compressed frame (ID3v2.3 section 3.3.1, ID3v2.4
// structure section 4.1.2), inflated forward in small pieces: neither the
// stored nor the inflated body is ever held whole. Shared by the frame walk
// and its copy only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <zlib.h>

#include "bytes/byte_source.h"
#include "id3/tag_stream.h"

// What a frame stores compressed: the next `left` decoded bytes of `stream`,
// or with kAllOfRun the rest of its run.
struct CompressedBytes {
    TagStream* stream = nullptr;
    std::uint64_t left = 0;
};

inline constexpr std::uint64_t kAllOfRun = ~std::uint64_t{0};

// One inflation of a compressed body, from its first byte on. Owns zlib's
// state, which inflateEnd gives back however the reading ends.
class InflatedBody {
public:
    explicit InflatedBody(CompressedBytes stored);
    ~InflatedBody();
    InflatedBody(const InflatedBody&) = delete;
    InflatedBody& operator=(const InflatedBody&) = delete;

    // The inflated bytes as a source of `size` bytes, to be read forward
    // only; a read past the inflated end fails it, and the file stays good.
    ByteSource& Source() { return source_; }

    // The next inflated bytes into `into`: the count, fewer where the
    // inflated bytes end or cannot be had.
    std::size_t Inflate(std::span<std::uint8_t> into);
    // Passes over `count` inflated bytes; the count passed.
    std::uint64_t Pass(std::uint64_t count);

    // Inflates the rest, to count it, but no further than `cap` in all: the
    // inflated length, which is past `cap` when the body is longer.
    std::uint64_t Finish(std::uint64_t cap);

    std::uint64_t Produced() const { return produced_; }
    // The zlib stream ended whole.
    bool Ended() const { return ended_; }
    // Not inflated to its end: zlib's state could not be had, its data is
    // not a zlib stream, or the stored bytes ran out or failed first.
    bool Broken() const { return broken_; }

private:
    static std::optional<std::size_t> Read(void* user, std::uint64_t offset,
                                           std::span<std::uint8_t> into);

    CompressedBytes stored_;
    z_stream zlib_{};
    bool started_ = false;
    bool ended_ = false;
    bool broken_ = false;
    std::uint64_t produced_ = 0;
    // The stored bytes in hand; small, since the object lives on the stack.
    std::uint8_t input_[2048];
    std::uint8_t window_[256];
    ByteSource source_;
};

// The `into.size()` inflated bytes from `skip` on, whole, or false.
bool CopyInflated(CompressedBytes stored, std::uint64_t skip, std::span<std::uint8_t> into);

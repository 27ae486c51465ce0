#include "id3/frame_inflate.h"

#include <algorithm>
#include <limits>

namespace {

// Passed-over bytes are inflated into this much stack at a time.
constexpr std::size_t kPassPiece = 2048;

} // namespace

InflatedBody::InflatedBody(CompressedBytes stored) : stored_(stored) {
    // The source stands for as much as a picture's length can say; the
    // inflated end, wherever it falls, is found by reading.
    source_ = ReaderSource(std::numeric_limits<std::int32_t>::max(), window_, {&InflatedBody::Read},
                           this, sizeof window_);
    // zlib format, as the frame flags name it (ID3v2.3 section 3.3.1: "zlib").
    started_ = inflateInit(&zlib_) == Z_OK;
    broken_ = !started_;
}

InflatedBody::~InflatedBody() {
    if (started_)
        inflateEnd(&zlib_);
}

std::size_t InflatedBody::Inflate(std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size() && !ended_ && !broken_) {
        if (zlib_.avail_in == 0) {
            const auto ask =
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof input_, stored_.left));
            const std::size_t got = ask == 0 ? 0 : StreamRead(*stored_.stream, {input_, ask});
            if (got == 0) {
                broken_ = true;
                break;
            }
            if (stored_.left != kAllOfRun)
                stored_.left -= got;
            zlib_.next_in = input_;
            zlib_.avail_in = static_cast<uInt>(got);
        }
        // uInt counts 32 bits, the pieces asked for in one call no more.
        const std::size_t piece =
            std::min<std::size_t>(into.size() - done, std::numeric_limits<uInt>::max());
        zlib_.next_out = into.data() + done;
        zlib_.avail_out = static_cast<uInt>(piece);
        const int result = inflate(&zlib_, Z_NO_FLUSH);
        done += piece - zlib_.avail_out;
        // Bytes stored after the stream's end are not looked at, as zlib's
        // own one-call decompress leaves them (mutagen reads with it).
        if (result == Z_STREAM_END)
            ended_ = true;
        else if (result != Z_OK)
            broken_ = true;
    }
    produced_ += done;
    return done;
}

std::uint64_t InflatedBody::Pass(std::uint64_t count) {
    std::uint8_t piece[kPassPiece];
    std::uint64_t passed = 0;
    while (passed < count) {
        const auto ask =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, count - passed));
        const std::size_t got = Inflate({piece, ask});
        passed += got;
        if (got < ask)
            break;
    }
    return passed;
}

std::uint64_t InflatedBody::Finish(std::uint64_t cap) {
    while (!ended_ && !broken_ && produced_ <= cap)
        Pass(std::min<std::uint64_t>(kPassPiece, cap + 1 - produced_));
    return produced_;
}

// Reads are forward only: the walk's window asks for each offset once, in
// order, and at most steps over bytes.
std::optional<std::size_t> InflatedBody::Read(void* user, std::uint64_t offset,
                                              std::span<std::uint8_t> into) {
    InflatedBody& body = *static_cast<InflatedBody*>(user);
    if (offset < body.produced_)
        return std::nullopt;
    const std::uint64_t gap = offset - body.produced_;
    if (body.Pass(gap) != gap)
        return std::nullopt;
    const std::size_t got = body.Inflate(into);
    if (got < into.size() && body.broken_)
        return std::nullopt;
    return got;
}

bool CopyInflated(CompressedBytes stored, std::uint64_t skip, std::span<std::uint8_t> into) {
    InflatedBody body(stored);
    return body.Pass(skip) == skip && body.Inflate(into) == into.size();
}

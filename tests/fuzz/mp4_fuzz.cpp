// ReadMp4Pictures against the whole-buffer reference (tests/support/reference_mp4.h).
#include "formats/mp4_reader.h"
#include "tests/fuzz/reader_differential.h"
#include "tests/support/reference_mp4.h"

using namespace reader_differential;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = Split(data, size);
    if (!in)
        return 0;
    const auto expected = reference::Mp4Pictures({in->file.begin(), in->file.end()});
    std::optional<Reading> first;
    OverBoth(*in, [&](ByteSource& source) {
        const Reading got = Read(source, &ReadMp4Pictures);
        Require(got.items.size() == expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            Require(got.items[i].offset == expected[i].offset &&
                    got.items[i].type == kNoPictureType &&
                    got.pictures[i].bytes == expected[i].bytes);
        if (first)
            Require(first->end == got.end);
        else
            first = got;
    });
    return 0;
}

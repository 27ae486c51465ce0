// ReadAsfPictures against the whole-buffer reference (tests/support/reference_asf.h).
#include <algorithm>

#include "formats/asf_reader.h"
#include "tests/fuzz/reader_differential.h"
#include "tests/support/reference_asf.h"

using namespace reader_differential;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = Split(data, size);
    if (!in)
        return 0;
    const auto expected = reference::AsfPictures({in->file.begin(), in->file.end()});
    std::optional<Reading> first;
    OverBoth(*in, [&](ByteSource& source) {
        const Reading got = Read(source, &ReadAsfPictures);
        Require(got.items.size() == expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const PictureItem& item = got.items[i];
            Require(item.type == expected[i].type && got.pictures[i].bytes == expected[i].bytes);
            // The MIME type's first bytes, as stored.
            const std::size_t mime = std::min<std::size_t>(expected[i].mime.size(), 64);
            Require(item.mimeLength == mime);
            Require(std::equal(expected[i].mime.begin(),
                               expected[i].mime.begin() + static_cast<std::ptrdiff_t>(mime),
                               in->file.begin() + static_cast<std::ptrdiff_t>(item.mimeOffset)));
        }
        if (first)
            Require(first->end == got.end && first->items.size() == got.items.size());
        else
            first = got;
    });
    return 0;
}

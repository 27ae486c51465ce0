// ReadDsdiffPictures against the whole-buffer reference
// (tests/support/reference_dsdiff.h): the items of the tag where the
// reference finds it.
#include "formats/dsdiff_reader.h"
#include "tests/fuzz/reader_differential.h"
#include "tests/support/reference_dsdiff.h"

using namespace reader_differential;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = Split(data, size);
    if (!in)
        return 0;
    const auto expected = reference::DsdiffTag({in->file.begin(), in->file.end()});
    OverBoth(*in,
             [&](ByteSource& source) { RequireTagItems(source, &ReadDsdiffPictures, expected); });
    return 0;
}

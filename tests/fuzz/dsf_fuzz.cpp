// ReadDsfPictures against the whole-buffer reference (tests/support/reference_iff.h):
// the items of the tag where the reference finds it.
#include "formats/dsf_reader.h"
#include "tests/fuzz/reader_differential.h"
#include "tests/support/reference_iff.h"

using namespace reader_differential;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = Split(data, size);
    if (!in)
        return 0;
    const reference::TagRange expected = reference::DsfTag({in->file.begin(), in->file.end()});
    OverBoth(*in, [&](ByteSource& source) { RequireTagItems(source, &ReadDsfPictures, expected); });
    return 0;
}

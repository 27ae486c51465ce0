// ReadWavePictures and ReadAiffPictures against the whole-buffer reference
// (tests/support/reference_iff.h): the items of the tag where the reference
// finds it.
#include "formats/riff_reader.h"
#include "tests/fuzz/reader_differential.h"
#include "tests/support/reference_iff.h"

using namespace reader_differential;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = Split(data, size);
    if (!in)
        return 0;
    const std::vector<std::uint8_t> whole(in->file.begin(), in->file.end());
    const reference::TagRange riff = reference::RiffTag(whole);
    const reference::TagRange aiff = reference::AiffTag(whole);
    OverBoth(*in, [&](ByteSource& source) {
        RequireTagItems(source, &ReadWavePictures, riff);
        RequireTagItems(source, &ReadAiffPictures, aiff);
    });
    return 0;
}

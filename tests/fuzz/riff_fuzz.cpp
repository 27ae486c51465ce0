// FindRiffId3Tag and FindAiffId3Tag against the whole-buffer reference
// (tests/support/reference_iff.h).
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
        for (const auto& [find, expected] :
             {std::pair{&FindRiffId3Tag, riff}, std::pair{&FindAiffId3Tag, aiff}}) {
            const auto got = find(source);
            Require(got.has_value() == expected.has_value());
            if (got)
                Require(got->offset == expected->first && got->size == expected->second);
        }
    });
    return 0;
}

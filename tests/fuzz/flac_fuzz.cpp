// The flac reader against its whole-buffer reference (tests/support/reference_flac.h).
#include "formats/flac_reader.h"
#include "tests/fuzz/reader_differential.h"
#include "tests/support/reference_flac.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return reader_differential::Check(data, size, &ReadFlacPictures, &reference::FlacPictures);
}

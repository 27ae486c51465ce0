// The ogg reader against its whole-buffer reference (tests/support/reference_ogg.h).
#include "formats/ogg_reader.h"
#include "tests/fuzz/reader_differential.h"
#include "tests/support/reference_ogg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return reader_differential::Check(data, size, &ReadOggPictures, &reference::OggPictures);
}

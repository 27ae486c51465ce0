// The flac reader against its whole-buffer reference (tests/support/reference_flac.h).
#include "formats/flac_reader.h"
#include "tests/fuzz/container_fuzz.h"
#include "tests/support/reference_flac.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return container_fuzz::Check(data, size, &ReadFlacPictures, &reference::FlacPictures);
}

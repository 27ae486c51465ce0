// The flac reader against its whole-buffer reference (tests/support/reference_flac.h).
// The reader reads a stream that starts at byte 0: a tag in front of it is
// the cover search's to step over, so a file behind one has no pictures here.
#include "formats/flac_reader.h"
#include "tests/fuzz/reader_differential.h"
#include "tests/support/reference_flac.h"

namespace {

reference::ContainerPictures StreamAtByteZero(const std::vector<std::uint8_t>& file) {
    if (file.size() >= 3 && file[0] == 'I' && file[1] == 'D' && file[2] == '3')
        return {};
    return reference::FlacPictures(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return reader_differential::Check(data, size, &ReadFlacPictures, &StreamAtByteZero);
}

// ReadMatroskaPictures against the whole-buffer reference (tests/support/reference_matroska.h):
// every field of every item, and the walk's end, in memory and read on demand.
#include "formats/matroska_reader.h"
#include "tests/fuzz/reader_differential.h"
#include "tests/support/reference_matroska.h"

using namespace reader_differential;

namespace {

ReaderEnd AsReaderEnd(reference::MkvEnd end) {
    switch (end) {
    case reference::MkvEnd::Done:
        return ReaderEnd::Done;
    case reference::MkvEnd::NotThisFormat:
        return ReaderEnd::NotThisFormat;
    case reference::MkvEnd::Cut:
        return ReaderEnd::Cut;
    case reference::MkvEnd::Malformed:
        break;
    }
    return ReaderEnd::Malformed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = Split(data, size);
    if (!in)
        return 0;
    const std::vector<std::uint8_t> file(in->file.begin(), in->file.end());
    const reference::MkvReading expected = reference::MatroskaPictures(file);
    OverBoth(*in, [&](ByteSource& source) {
        const Reading got = Read(source, &ReadMatroskaPictures);
        Require(got.end == AsReaderEnd(expected.end));
        Require(got.items.size() == expected.pictures.size());
        for (std::size_t i = 0; i < got.items.size(); ++i) {
            const PictureItem& item = got.items[i];
            const reference::MkvPicture& want = expected.pictures[i];
            Require(item.offset == want.offset && item.storedLength == want.length &&
                    static_cast<std::uint64_t>(item.length) == want.length &&
                    item.type == want.type && item.coverRank == want.rank &&
                    item.mimeOffset == want.mimeOffset && item.mimeLength == want.mimeLength &&
                    item.header.offset == want.headerAt &&
                    item.header.size == want.offset - want.headerAt);
            Require(std::equal(got.pictures[i].bytes.begin(), got.pictures[i].bytes.end(),
                               file.begin() + static_cast<std::ptrdiff_t>(want.offset)));
        }
    });
    return 0;
}

// The locator over whole MP3 files in memory, against peers: a plain copy of
// the picture (or, with none, a libc pass over the padding), and TagLib where
// it is installed. A peer is another way to the same bytes, not a floor: the
// walk that only finds the picture beats a copy of it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/sample_files.h"
#include "id3/picture_locator.h"
#include "tests/support/picture_copy.h"

#if VELLIC_BENCH_TAGLIB
#include <attachedpictureframe.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tbytevectorstream.h>
#endif

namespace {

constexpr int kRepetitions = 31;

struct Sample {
    std::string name;
    SampleTag tag;
    ByteString file;
};

Bytes View(const ByteString& bytes) {
    return Bytes(bytes.data(), bytes.size());
}

// Where the picture lies, without a copy: what the plug-in's listing needs.
std::size_t Find(const Sample& sample) {
    ByteSource source = BufferSource(View(sample.file));
    const PictureLocation where = FindPicture(source);
    Escape(&where);
    return static_cast<std::size_t>(where.length);
}

std::size_t Locate(const Sample& sample) {
    const LocatedPicture picture = LocatePicture(View(sample.file));
    Escape(picture.block.get());
    return static_cast<std::size_t>(picture.length);
}

// The copy peer of a found picture: the copy the caller gets, and nothing else.
void CopyPicture(const Sample& sample) {
    const std::size_t length = sample.tag.pictureLength;
    void* copy = std::malloc(length);
    std::memcpy(copy, sample.file.data() + sample.tag.pictureOffset, length);
    Escape(copy);
    std::free(copy);
}

// The memchr peer of a tag without a picture: one libc pass over every
// padding byte, looking for a byte that padding never holds.
void ScanPadding(const Sample& sample) {
    const void* hit =
        std::memchr(sample.file.data() + sample.tag.paddingOffset, 0xFF, sample.tag.paddingLength);
    Escape(hit);
}

#if VELLIC_BENCH_TAGLIB
// The stream is made once, outside the timing: its copy of the file is not
// charged to TagLib. Audio properties are not read.
std::size_t TagLibLocate(TagLib::ByteVectorStream& stream) {
    stream.seek(0);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    if (tag == nullptr)
        return 0;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture == nullptr)
            continue;
        const auto type = picture->type();
        if (type != TagLib::ID3v2::AttachedPictureFrame::Other &&
            type != TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            continue;
        // TagLib may share the stream's bytes; the caller wants a block of
        // its own, as the locator delivers.
        const TagLib::ByteVector bytes = picture->picture();
        void* copy = std::malloc(bytes.size());
        std::memcpy(copy, bytes.data(), bytes.size());
        Escape(copy);
        std::free(copy);
        return bytes.size();
    }
    return 0;
}
#endif

bool RunSample(const Sample& sample) {
    const bool hasPicture = sample.tag.pictureLength != 0;
    if (Locate(sample) != sample.tag.pictureLength) {
        std::fprintf(stderr, "locator_bench: %s: wrong picture length\n", sample.name.c_str());
        return false;
    }
    const char* const peer = hasPicture ? "copy" : "memchr";
    const auto plain = [&] {
        if (hasPicture)
            CopyPicture(sample);
        else
            ScanPadding(sample);
    };
    const auto locate = [&] { Locate(sample); };
    ReportAgainstPeer(("locate_" + sample.name).c_str(), peer,
                      Measure(kRepetitions, locate, plain));
    if (Find(sample) != sample.tag.pictureLength) {
        std::fprintf(stderr, "locator_bench: %s: wrong length found\n", sample.name.c_str());
        return false;
    }
    const auto find = [&] { Find(sample); };
    ReportAgainstPeer(("find_" + sample.name).c_str(), peer, Measure(kRepetitions, find, plain));

#if VELLIC_BENCH_TAGLIB
    const TagLib::ByteVector data(reinterpret_cast<const char*>(sample.file.data()),
                                  static_cast<unsigned int>(sample.file.size()));
    TagLib::ByteVectorStream stream(data);
    if (TagLibLocate(stream) != sample.tag.pictureLength) {
        std::fprintf(stderr, "locator_bench: %s: TagLib read another picture\n",
                     sample.name.c_str());
        return false;
    }
    const auto taglib = [&] { TagLibLocate(stream); };
    ReportAgainstPeer(("taglib_" + sample.name).c_str(), peer,
                      Measure(kRepetitions, taglib, plain));
    // Finding the picture costs next to nothing beside any reader of the tag.
    ReportAgainstPeer(("find_vs_taglib_" + sample.name).c_str(), "taglib",
                      Measure(kRepetitions, find, taglib));
#endif
    return true;
}

} // namespace

int main() {
#if !VELLIC_BENCH_TAGLIB
    std::fprintf(stderr, "locator_bench: built without TagLib; its cases are skipped\n");
#endif
    struct Workload {
        const char* name;
        int textFrames;
        std::size_t coverBytes;
        std::uint32_t paddingBytes;
        std::size_t fileBytes;
    };
    const Workload workloads[] = {
        {"6mb_500kb_cover", 40, 500 * kKiB, 4 * kKiB, 6 * kMiB},
        {"30mb_3mb_cover", 40, 3 * kMiB, 4 * kKiB, 30 * kMiB},
        {"1mb_padding_no_picture", 10, 0, 1 * kMiB, 4 * kMiB},
    };
    bool ok = true;
    for (const Workload& w : workloads) {
        Sample sample{w.name, MakeTag(w.textFrames, w.coverBytes, w.paddingBytes), {}};
        sample.file = MakeFile(sample.tag, w.fileBytes);
        ok = RunSample(sample) && ok;
    }
    // The plug-in bench's walks that cost most a byte and a frame: the cover
    // behind ten 5 MiB back covers of FF bytes, stored as FF 00 in an
    // unsynchronised tag; and behind 10,000 text frames.
    Sample unsync{
        "unsync_110mb", MakeUnsynchronisedTag(40, 10, 5 * kMiB, 500 * kKiB, 4 * kKiB), {}};
    unsync.file = MakeFile(unsync.tag, 110 * kMiB);
    ok = RunSample(unsync) && ok;
    Sample frames{"frames_10000", MakeTag(10000, 500 * kKiB, 4 * kKiB), {}};
    frames.file = MakeFile(frames.tag, 10 * kMiB);
    ok = RunSample(frames) && ok;
    return ok ? 0 : 1;
}

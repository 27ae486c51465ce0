// Every picture of a hand-built file as FindAllPictures lists it: the cover
// first, as FindCover finds it, then the rest in the file's order, each with
// its type and the extension its name takes; in memory and read on demand.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "formats/cover_finder.h"
#include "tests/formats/both_readings.h"
#include "tests/formats/container_builder.h"

namespace {

struct Shown {
    int type = kNoPictureType;
    std::string extension;
    Data bytes;
    bool operator==(const Shown&) const = default;
};

std::vector<Shown> ShownIn(ByteSource& source, const CoverOptions& options) {
    const AllPictures all = FindAllPictures(source, options);
    std::vector<Shown> out;
    for (std::size_t i = 0; i < all.count; ++i) {
        const FoundPicture& entry = all.entries[i];
        char extension[8];
        NamePictureExtension(source, entry, extension);
        Shown shown{entry.item.type, extension,
                    Data(static_cast<std::size_t>(std::max(entry.item.length, 0)))};
        EXPECT_TRUE(CopyFoundPicture(source, entry, shown.bytes));
        out.push_back(shown);
    }
    return out;
}

std::vector<Shown> ShownOf(const Data& file, const CoverOptions& options) {
    return BothReadings(file, [&](ByteSource& source) { return ShownIn(source, options); });
}

struct Apic {
    Apic(std::uint8_t type, Data picture, std::string mime = "image/jpeg",
         std::string description = "")
        : type(type), picture(std::move(picture)), mime(std::move(mime)),
          description(std::move(description)) {}
    std::uint8_t type;
    Data picture;
    std::string mime;
    std::string description;
    std::uint16_t flags = 0; // the frame header's
    bool zlib = false;       // the body stored compressed, its flag set
};

// ID3v2.3 section 3.3.1: the inflated size, then zlib's stream.
Apic Zlib(Apic apic) {
    apic.flags = 0x0080;
    apic.zlib = true;
    return apic;
}

Apic Flagged(Apic apic, std::uint16_t flags) {
    apic.flags = flags;
    return apic;
}

// A v2.3 tag of APIC frames, then a little audio.
Data Mp3(const std::vector<Apic>& frames) {
    Data body;
    for (const Apic& f : frames) {
        Data frame;
        frame.push_back(0);
        Put(frame, f.mime);
        frame.push_back(0);
        frame.push_back(f.type);
        Put(frame, f.description);
        frame.push_back(0);
        Put(frame, f.picture);
        if (f.zlib)
            frame = CompressedFrameBody(frame);
        Put(body, "APIC");
        PutBe(body, frame.size(), 4);
        PutBe(body, f.flags, 2);
        Put(body, frame);
    }
    Data file;
    Put(file, "ID3");
    Put(file, Data{3, 0, 0});
    PutSyncsafe(file, body.size());
    Put(file, body);
    Put(file, Data(64, 0xFF));
    return file;
}

FlacPicture Pic(std::uint32_t type, const Data& data) {
    FlacPicture p;
    p.type = type;
    p.data = data;
    return p;
}

Data Starting(std::initializer_list<std::uint8_t> magic, std::size_t length = 20) {
    Data out(magic);
    out.resize(length, 0x41);
    return out;
}

constexpr CoverOptions kMp3{{}, false, true};
constexpr CoverOptions kAll{{}, true, true};

const Data kFront = PictureBytes(40, 1);
const Data kBack = PictureBytes(30, 2);
const Data kArtist = PictureBytes(20, 3);
const Data kJpeg = Starting({0xFF, 0xD8, 0xFF});

struct Case {
    const char* label;
    Data file;
    CoverOptions options;
    std::vector<Shown> expected;
};

std::vector<Case> Cases() {
    const Data png = Starting({0x89, 'P', 'N', 'G', 0x0D, 0x0A});
    const Data gif = Starting({'G', 'I', 'F', '8', '9', 'a'});
    const Data bmp = Starting({'B', 'M'});
    const Data webp = Starting({'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'E', 'B', 'P'});
    const Data avif = Starting({0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'});
    const Data jxl = Starting({0xFF, 0x0A});
    const Data jxlBox = Starting({0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A});
    const Data heic = Starting({0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'});
    return {
        {"mp3 back, front, artist: the cover first",
         Mp3({{4, kBack}, {3, kFront}, {8, kArtist}}),
         kMp3,
         {{3, "jpeg", kFront}, {4, "jpeg", kBack}, {8, "jpeg", kArtist}}},
        // Other (0) is a cover by the walk's rule, ahead of a later front.
        {"mp3 back, other, front",
         Mp3({{4, kBack}, {0, kArtist}, {3, kFront}}),
         kMp3,
         {{0, "jpeg", kArtist}, {4, "jpeg", kBack}, {3, "jpeg", kFront}}},
        {"mp3 no cover: the others alone",
         Mp3({{4, kBack}, {20, kArtist}}),
         kMp3,
         {{4, "jpeg", kBack}, {20, "jpeg", kArtist}}},
        {"mp3 no picture", Mp3({}), kMp3, {}},
        {"mp3 pictures differing only in description",
         Mp3({{3, kFront, "image/jpeg", "a"}, {3, kFront, "image/jpeg", "b"}}),
         kMp3,
         {{3, "jpeg", kFront}, {3, "jpeg", kFront}}},
        {"mp3 a link is passed over",
         Mp3({{4, kBack, "-->"}, {3, kFront}}),
         kMp3,
         {{3, "jpeg", kFront}}},
        // ID3v2.3 section 3.3.1: compressed (0x80) and encrypted (0x40)
        // frames hold no picture as stored.
        {"mp3 compressed and encrypted frames are passed over",
         Mp3({Flagged({4, kBack}, 0x0080), {3, kFront}, Flagged({8, kArtist}, 0x0040)}),
         kMp3,
         {{3, "jpeg", kFront}}},
        // With the other formats on, compressed frames are inflated, their
        // extension named from the inflated bytes.
        {"mp3 compressed front with the other formats",
         Mp3({Zlib({3, png, "image/jpeg"}), {4, kBack}}),
         kAll,
         {{3, "png", png}, {4, "jpeg", kBack}}},
        {"mp3 compressed front passed over without them",
         Mp3({Zlib({3, png}), {4, kBack}}),
         kMp3,
         {{4, "jpeg", kBack}}},
        {"extension from first bytes over the MIME type",
         Mp3({{3, kJpeg, "image/png"},
              {4, png},
              {5, gif},
              {6, bmp},
              {7, webp},
              {8, kBack, "image/TIFF"},
              {9, kBack, "image/svg+xml"},
              {10, kBack, "image/"},
              {11, kBack, "text/plain"},
              {12, kBack, "image/extralongname"},
              {13, avif},
              {14, jxl},
              {15, jxlBox},
              {16, heic},
              {17, kBack, "image/AVIF"},
              {18, kBack, "image/abcdefgh"}}),
         kMp3,
         {{3, "jpg", kJpeg},
          {4, "png", png},
          {5, "gif", gif},
          {6, "bmp", bmp},
          {7, "webp", webp},
          {8, "tiff", kBack},
          {9, "jpg", kBack},
          {10, "jpg", kBack},
          {11, "jpg", kBack},
          {12, "jpg", kBack},
          {13, "avif", avif},
          {14, "jxl", jxl},
          {15, "jxl", jxlBox},
          // Another ISO brand names no format by its bytes: its MIME type does.
          {16, "jpeg", heic},
          {17, "avif", kBack},
          {18, "jpg", kBack}}},
        {"flac back, front, artist",
         Flac({Pic(4, kBack), Pic(3, kFront), Pic(8, kArtist)}),
         kAll,
         {{3, "jpeg", kFront}, {4, "jpeg", kBack}, {8, "jpeg", kArtist}}},
        {"flac behind a tag: the stream's pictures",
         Flac({Pic(4, kBack), Pic(3, kFront)}, Id3Tag(3, {{3, kArtist}})),
         kAll,
         {{3, "jpeg", kFront}, {4, "jpeg", kBack}}},
        // The stream's one picture is its cover: the tag's are not listed
        // (they were, when the stream's pictures were counted past the cover).
        {"flac behind a tag, its one picture the cover",
         Flac({Pic(3, kFront)}, Id3Tag(3, {{3, kArtist}})),
         kAll,
         {{3, "jpeg", kFront}}},
        // A stream with pictures but no cover: the tag's cover first, then the
        // stream's, and none of the tag's others.
        {"flac behind a tag, no cover in the stream",
         Flac({Pic(4, kBack)}, Id3Tag(3, {{3, kArtist}, {8, kFront}})),
         kAll,
         {{3, "jpeg", kArtist}, {4, "jpeg", kBack}}},
        {"opus back, front, then legacy coverart",
         OggFile(Paginate({IdPacket(true), CommentPacket({BlockPictureComment(Pic(4, kBack)),
                                                          BlockPictureComment(Pic(3, kFront)),
                                                          "COVERART=" + Base64(kArtist)},
                                                         true)},
                          3)),
         kAll,
         {{3, "jpg", kFront}, {4, "jpg", kBack}, {kNoPictureType, "jpg", kArtist}}},
        // An empty COVERARTMIME says no more what the next picture is.
        {"opus coverart after an empty COVERARTMIME",
         OggFile(Paginate({IdPacket(true), CommentPacket({"COVERARTMIME=image/png", "COVERARTMIME=",
                                                          "COVERART=" + Base64(kArtist)},
                                                         true)})),
         kAll,
         {{kNoPictureType, "jpg", kArtist}}},
        {"wav v2.4 tag back, front",
         WavFile(Id3Tag(4, {{4, kBack}, {3, kFront}})),
         kAll,
         {{3, "jpeg", kFront}, {4, "jpeg", kBack}}},
        {"mp4 items carry no type",
         boxes::Mp4(boxes::Cat({boxes::CoverData(kBack), boxes::CoverData(kFront)})),
         kAll,
         {{kNoPictureType, "jpg", kBack}, {kNoPictureType, "jpg", kFront}}},
        {"wavpack other, back, front",
         AsWavPack(ApeFile(
             {ApeCover("Other", kArtist), ApeCover("Back", kBack), ApeCover("Front", kFront)})),
         kAll,
         {{3, "jpg", kFront}, {0, "jpg", kArtist}, {4, "jpg", kBack}}},
        {"asf back then front",
         boxes::Asf(
             {boxes::Extended({boxes::Attribute("WM/Picture", 1, boxes::WmPicture(4, kBack)),
                               boxes::Attribute("WM/Picture", 1, boxes::WmPicture(3, kFront))})}),
         kAll,
         {{3, "jpeg", kFront}, {4, "jpeg", kBack}}},
        {"monkey's audio back, front",
         ApeStream("MAC ", {ApeCover("Back", kBack), ApeCover("Front", kFront)}),
         kAll,
         {{3, "jpg", kFront}, {4, "jpg", kBack}}},
        // Behind an ID3v2 tag: the stream's pictures, and the tag's only as
        // far as the stream has none, or no cover.
        {"wavpack behind a tag: its APEv2 pictures, none of the tag's",
         boxes::Cat({Id3Tag(3, {{3, kArtist}, {8, kArtist}}),
                     ApeStream("wvpk", {ApeCover("Back", kBack), ApeCover("Front", kFront)})}),
         kAll,
         {{3, "jpg", kFront}, {4, "jpg", kBack}}},
        {"ogg vorbis behind a tag: its pictures",
         boxes::Cat(
             {Id3Tag(3, {{3, kArtist}}),
              OggFile(Paginate({IdPacket(), CommentPacket({BlockPictureComment(Pic(4, kBack)),
                                                           BlockPictureComment(Pic(3, kFront))})},
                               3))}),
         kAll,
         {{3, "jpg", kFront}, {4, "jpg", kBack}}},
        {"tta behind a v2.4 tag, no APEv2 tag: the tag's pictures",
         boxes::Cat({Id3Tag(4, {{4, kBack}, {3, kFront}, {8, kArtist}}), ApeStream("TTA1", {})}),
         kAll,
         {{3, "jpeg", kFront}, {4, "jpeg", kBack}, {8, "jpeg", kArtist}}},
        {"tta behind a tag, a back cover in APEv2: the tag's cover, then the back",
         boxes::Cat({Id3Tag(3, {{8, kArtist}, {3, kFront}}),
                     ApeStream("TTA1", {ApeCover("Back", kBack)})}),
         kAll,
         {{3, "jpeg", kFront}, {4, "jpg", kBack}}},
        {"aac behind padding and a second tag: the first tag's pictures",
         boxes::Cat({Id3Tag(4, {{4, kBack}, {0, kArtist}}), Data(50, 0), Id3Tag(4, {{3, kFront}}),
                     Adts()}),
         kAll,
         {{0, "jpeg", kArtist}, {4, "jpeg", kBack}}},
        {"aac behind padding past 4 KB: the MP3 walk's, no v2.4 picture",
         boxes::Cat({Id3Tag(4, {{3, kFront}}), Data(5000, 0), Adts()}),
         kAll,
         {}},
    };
}

TEST(AllPictures, ListsTheCoverFirstThenTheRestInOrder) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ShownOf(c.file, c.options), c.expected);
    }
}

// The first entry is exactly FindCover's answer, with the setting on or off.
TEST(AllPictures, FirstEntryIsTheCover) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.label);
        ByteSource a = BufferSource(c.file);
        ByteSource b = BufferSource(c.file);
        const CoverLocation cover = FindCover(a, c.options);
        const AllPictures all = FindAllPictures(b, c.options);
        if (cover.status != CoverStatus::Found)
            continue;
        ASSERT_GE(all.count, 1u);
        EXPECT_EQ(all.entries[0].item.length, cover.length);
        EXPECT_EQ(all.entries[0].item.offset, cover.cover.item.offset);
    }
}

// 100,000 one-byte pictures: the list stops at the cap, and so does the walk,
// which reads nothing of the tag far behind it.
TEST(AllPictures, ManySmallPicturesStopAtTheCap) {
    std::vector<Apic> frames(100000, Apic{4, Data{1}});
    frames[5].type = 3;
    const Data file = Mp3(frames);
    struct Reads {
        const Data* file;
        std::uint64_t furthest = 0;
    } reads{&file};
    std::vector<std::uint8_t> scratch(64 * 1024);
    ByteSource source = ReaderSource(
        file.size(), scratch, {[](void* user, std::uint64_t offset, std::span<std::uint8_t> into) {
            Reads& r = *static_cast<Reads*>(user);
            r.furthest = std::max<std::uint64_t>(r.furthest, offset + into.size());
            return ReadFromBytes(const_cast<Data*>(r.file), offset, into);
        }},
        &reads);
    const AllPictures all = FindAllPictures(source, kMp3);
    EXPECT_EQ(all.status, CoverStatus::Found);
    ASSERT_EQ(all.count, kMaxPictureEntries);
    EXPECT_EQ(all.entries[0].item.type, 3);
    for (std::size_t i = 1; i < all.count; ++i)
        EXPECT_EQ(all.entries[i].item.type, 4);
    EXPECT_LT(reads.furthest, file.size() / 4);
}

TEST(AllPictures, ReadErrorsAndForeignStructuresListNothing) {
    std::vector<std::uint8_t> scratch(kMaxSlice + 5);
    ByteSource failing =
        ReaderSource(100, scratch, {[](void*, std::uint64_t, std::span<std::uint8_t>) {
                         return std::optional<std::size_t>{};
                     }},
                     nullptr);
    const AllPictures failed = FindAllPictures(failing, kMp3);
    EXPECT_EQ(failed.status, CoverStatus::ReadError);
    EXPECT_EQ(failed.count, 0u);
    Data continuedOgg =
        OggFile(Paginate({IdPacket(), CommentPacket({BlockPictureComment(Pic(3, kFront))})}, 3));
    continuedOgg[5] |= 1;
    ByteSource ogg = BufferSource(continuedOgg);
    EXPECT_EQ(FindAllPictures(ogg, kAll).status, CoverStatus::NotThisFormat);
}

} // namespace

// The Matroska reader over hand-built files: tables of pictures, layouts and bad input, every
// cut of the metadata, the items' fields, and what a 4.5 GB video costs to read.
#include "formats/matroska_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/formats/container_builder.h"
#include "tests/formats/reader_tables.h"

namespace {

using namespace std::string_literals;
using namespace tables;

// EBML elements, their IDs with the markers kept; sizes are the shortest VINT unless given.
namespace ebml {

constexpr std::uint32_t kEbml = 0x1A45DFA3, kDocType = 0x4282, kSegment = 0x18538067,
                        kSeekHead = 0x114D9B74, kSeek = 0x4DBB, kSeekId = 0x53AB,
                        kSeekPosition = 0x53AC, kInfo = 0x1549A966, kTracks = 0x1654AE6B,
                        kTags = 0x1254C367, kCues = 0x1C53BB6B, kCluster = 0x1F43B675,
                        kAttachments = 0x1941A469, kAttachedFile = 0x61A7,
                        kFileDescription = 0x467E, kFileName = 0x466E, kFileMediaType = 0x4660,
                        kFileData = 0x465C, kFileUid = 0x46AE, kVoid = 0xEC, kCrc32 = 0xBF;

Data Id(std::uint32_t id) {
    Data out;
    PutBe(out, id, id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1);
    return out;
}

// A size of `width` bytes; 0: the shortest whose bits are not all ones.
Data Size(std::uint64_t size, int width = 0) {
    if (width == 0)
        for (width = 1; size >= (std::uint64_t{1} << (7 * width)) - 1;)
            ++width;
    Data out;
    PutBe(out, size | (std::uint64_t{1} << (7 * width)), width);
    return out;
}

const Data kUnknownSize = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

Data El(std::uint32_t id, const Data& payload) {
    return Concat({Id(id), Size(payload.size()), payload});
}

Data Text(const std::string& text) {
    return Data(text.begin(), text.end());
}

Data Str(std::uint32_t id, const std::string& text) {
    return El(id, Text(text));
}

// Always 8 bytes, so that a SeekHead's size does not depend on the offsets it holds.
Data Uint8(std::uint32_t id, std::uint64_t value) {
    Data out;
    PutBe(out, value, 8);
    return El(id, out);
}

Data Cat(std::initializer_list<Data> parts) {
    return Concat(parts);
}

Data Body(const std::vector<Data>& children) {
    Data body;
    for (const Data& child : children)
        Put(body, child);
    return body;
}

Data HeadOf(const Data& docType) {
    return El(kEbml, Cat({El(0x4286, {1}), El(0x42F7, {1}), El(0x42F2, {4}), El(0x42F3, {8}),
                          docType, El(0x4287, {4}), El(0x4285, {2})}));
}

Data Head(const std::string& docType = "matroska") {
    return HeadOf(Str(kDocType, docType));
}

Data Info() {
    return El(kInfo, Cat({El(0x2AD7B1, {0x0F, 0x42, 0x40}), Str(0x4D80, "vellic")}));
}

Data Tracks() {
    return El(kTracks, El(0xAE, Cat({El(0xD7, {1}), El(0x83, {2}), Str(0x86, "A_FLAC")})));
}

Data Cues() {
    return El(kCues, El(0xBB, Cat({El(0xB3, {0}), El(0xB7, Cat({El(0xF7, {1}), El(0xF1, {9})}))})));
}

Data Cluster(std::size_t frames = 40) {
    return El(kCluster, Cat({El(0xE7, {0}), El(0xA3, Data(frames, 0xFF))}));
}

const Data kLiveCluster =
    Cat({Id(kCluster), kUnknownSize, El(0xE7, {0}), El(0xA3, Data(30, 0xFF))});

Data Void(std::size_t bytes) {
    return El(kVoid, Data(bytes, 0));
}

Data Crc() {
    return El(kCrc32, {0x12, 0x34, 0x56, 0x78});
}

struct File {
    std::string name;
    std::string mediaType;
    Data data;
};

Data AttachedFile(const File& f) {
    return El(kAttachedFile, Cat({Str(kFileDescription, "art"), Str(kFileName, f.name),
                                  Str(kFileMediaType, f.mediaType), El(kFileData, f.data),
                                  Uint8(kFileUid, 0x1234)}));
}

Data Attachments(const std::vector<File>& files) {
    Data body;
    for (const File& f : files)
        Put(body, AttachedFile(f));
    return El(kAttachments, body);
}

Data Seek(std::uint32_t id, std::uint64_t position) {
    return El(kSeek, Cat({El(kSeekId, Id(id)), Uint8(kSeekPosition, position)}));
}

// The ID that opens an element built here.
std::uint32_t IdOf(const Data& element) {
    std::size_t width = 1;
    while (!(element[0] & (0x80 >> (width - 1))))
        ++width;
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < width; ++i)
        id = (id << 8) | element[i];
    return id;
}

// A child of a Segment's body: an element, or a SeekHead naming other children by index.
struct Child {
    Data element;
    std::vector<std::size_t> names;
    bool seekHead = false;
    Child(Data e) : element(std::move(e)) {}
    Child(std::vector<std::size_t> n, bool) : names(std::move(n)), seekHead(true) {}
};

Child SeekHeadOf(std::vector<std::size_t> names) {
    return Child(std::move(names), true);
}

// The body with each SeekHead's positions counted from its start, as SeekPosition counts
// from the Segment's data (RFC 9559).
Data Laid(const std::vector<Child>& children) {
    std::vector<std::uint64_t> offsets(children.size(), 0);
    const auto build = [&] {
        std::vector<Data> built;
        for (const Child& c : children) {
            if (!c.seekHead) {
                built.push_back(c.element);
                continue;
            }
            Data seeks;
            for (const std::size_t i : c.names)
                Put(seeks,
                    Seek(children[i].seekHead ? kSeekHead : IdOf(children[i].element), offsets[i]));
            built.push_back(El(kSeekHead, seeks));
        }
        return built;
    };
    std::uint64_t at = 0;
    const std::vector<Data> sized = build();
    for (std::size_t i = 0; i < sized.size(); ++i) {
        offsets[i] = at;
        at += sized[i].size();
    }
    return Body(build());
}

} // namespace ebml

using namespace ebml;

// JPEG and PNG signatures in front of bytes that differ from any header.
Data Jpeg(std::size_t length, std::uint8_t seed) {
    return Cat({{0xFF, 0xD8, 0xFF, 0xE0}, PictureBytes(length, seed)});
}
Data Png(std::size_t length, std::uint8_t seed) {
    return Cat({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, PictureBytes(length, seed)});
}

const Data kCover = Jpeg(300, 1);
const Data kBack = Png(200, 2);
const Data kFont = Cat({{0x00, 0x01, 0x00, 0x00}, PictureBytes(100, 5)});
const File kCoverJpg{"cover.jpg", "image/jpeg", kCover};
const File kBackPng{"back.png", "image/png", kBack};
const File kFontTtf{"DejaVuSans.ttf", "application/x-truetype-font", kFont};

Data Mkv(const Data& body, const std::string& docType = "matroska") {
    return Cat({Head(docType), El(kSegment, body)});
}

Data Live(const Data& body) {
    return Cat({Head(), Id(kSegment), kUnknownSize, body});
}

// A download cut short: the Segment's size says far more than the file holds.
Data CutDownload(const Data& body) {
    return Cat({Head(), Id(kSegment), Size(1'000'000'000, 8), body});
}

// mkvmerge's layout: SeekHead, Void, Info, Tracks, the Attachments, then the Clusters.
Data Front(const std::vector<File>& files) {
    return Mkv(Laid({SeekHeadOf({2, 3, 4}), Void(20), Info(), Tracks(), Attachments(files),
                     Cluster(), Cluster()}));
}

// ffmpeg's: the Attachments after the Clusters, named by the SeekHead in front.
Data Back(const std::vector<File>& files) {
    return Mkv(
        Laid({SeekHeadOf({1, 2, 5}), Info(), Tracks(), Cluster(), Cluster(), Attachments(files)}));
}

struct MkvCase {
    const char* name;
    Data file;
    ReaderEnd end;
    std::vector<Picture> pictures;
    std::vector<int> ranks; // each picture's coverRank
};

void RunCases(const std::vector<MkvCase>& cases) {
    for (const MkvCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading got = ReadFile(c.file, &ReadMatroskaPictures);
        EXPECT_EQ(got.end, c.end);
        EXPECT_EQ(got.pictures, c.pictures);
        std::vector<int> ranks;
        for (const PictureItem& item : got.items)
            ranks.push_back(item.coverRank);
        EXPECT_EQ(ranks, c.ranks);
    }
}

TEST(MatroskaReader, WhichAttachmentsArePictures) {
    const Data gif = Cat({Text("GIF89a"), PictureBytes(50, 7)});
    const Data bmp = Cat({Text("BM"), PictureBytes(50, 8)});
    const Data webp = Cat({Text("RIFF"), {0x40, 0, 0, 0}, Text("WEBPVP8 "), PictureBytes(50, 9)});
    const Data text = Text("not a picture at all");
    RunCases({
        {"mkvmerge's layout: the cover in front of the Clusters",
         Front({kCoverJpg}),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"ffmpeg's layout: the Attachments after the Clusters, through the SeekHead",
         Back({kCoverJpg}),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"cover.jpg after another image and a font: every image in order",
         Front({kBackPng, kFontTtf, kCoverJpg}),
         ReaderEnd::Done,
         {{0, kBack}, {3, kCover}},
         {1, 5}},
        {"the four cover names in any letter case, with or without an extension",
         Front({{"small_cover_land.PNG", "image/png", kBack},
                {"SMALL_COVER.jpg", "image/jpeg", kCover},
                {"Cover_Land.jpeg", "image/jpeg", kCover},
                {"cover", "image/jpeg", kCover},
                {"cover.jpg\0\0\0"s, "image/jpeg", kCover}}),
         ReaderEnd::Done,
         {{3, kBack}, {3, kCover}, {3, kCover}, {3, kCover}, {3, kCover}},
         {2, 3, 4, 5, 5}},
        {"names that only look like a cover's",
         Front({{"cover.jpg.bak", "image/jpeg", kCover},
                {"covers.jpg", "image/jpeg", kCover},
                {".cover", "image/jpeg", kCover},
                {"front cover.jpg", "image/jpeg", kCover},
                {"cover" + std::string(40, '_') + ".jpg", "image/jpeg", kCover},
                {"", "image/jpeg", kCover},
                {"cover." + std::string(300, 'x'), "image/jpeg", kCover},
                {"cover." + std::string(200, 'x'), "image/jpeg", kCover}}),
         ReaderEnd::Done,
         {{0, kCover},
          {0, kCover},
          {0, kCover},
          {0, kCover},
          {0, kCover},
          {0, kCover},
          {0, kCover},
          {3, kCover}},
         {1, 1, 1, 1, 1, 1, 1, 5}},
        {"no attachments",
         Mkv(Laid({SeekHeadOf({1, 2}), Info(), Tracks(), Cluster()})),
         ReaderEnd::Done,
         {},
         {}},
        {"fonts alone, one named cover.ttf",
         Front({kFontTtf,
                {"cover.ttf", "font/ttf", kFont},
                {"cover.ttf", "application/octet-stream", kFont}}),
         ReaderEnd::Done,
         {},
         {}},
        {"where the media type says nothing, the first bytes decide",
         Front({{"poster.jpg", "application/octet-stream", kCover},
                {"cover.png", "", kBack},
                {"a.gif", "APPLICATION/Octet-Stream", gif},
                {"a.bmp", "application/octet-stream\0"s, bmp},
                {"a.webp", "application/octet-stream", webp},
                {"a.txt", "application/octet-stream", text},
                {"a.bin", "application/octet-streamx", kCover}}),
         ReaderEnd::Done,
         {{0, kCover}, {3, kBack}, {0, gif}, {0, bmp}, {0, webp}},
         {1, 5, 1, 1, 1}},
        {"any image/ type in any case, whatever its bytes",
         Front({{"a", "IMAGE/JPEG", text}, {"b", "image/", text}, {"c", "imag", kCover}}),
         ReaderEnd::Done,
         {{0, text}, {0, text}},
         {1, 1}},
        {"an empty file is no picture",
         Front({{"cover.jpg", "image/jpeg", {}}}),
         ReaderEnd::Done,
         {},
         {}},
        {"webm",
         Mkv(Body({Info(), Attachments({kCoverJpg})}), "webm"),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"a DocType padded with zeros",
         Mkv(Body({Attachments({kCoverJpg})}), "matroska\0\0"s),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
    });
}

TEST(MatroskaReader, Layouts) {
    const Data attachments = Attachments({kCoverJpg});
    // Fields in any order, each kind's first counting; Void and CRC-32 at every level.
    const Data dataFirst =
        El(kAttachedFile, Cat({Crc(), El(kFileData, kCover), Uint8(kFileUid, 1), Void(3),
                               Str(kFileMediaType, "image/jpeg"), Str(kFileName, "cover.jpg"),
                               Str(kFileName, "other.jpg"), El(kFileData, kBack)}));
    const Data noMediaType =
        El(kAttachedFile, Cat({Str(kFileName, "x.png"), El(kFileData, kBack)}));
    const Data noData =
        El(kAttachedFile, Cat({Str(kFileName, "cover.jpg"), Str(kFileMediaType, "image/jpeg")}));
    const Data mixed = El(kAttachments, Cat({Crc(), noData, Void(5), dataFirst, noMediaType}));
    const std::uint64_t lyingAt = El(kSeekHead, Seek(kAttachments, 0)).size() + Info().size();
    RunCases({
        {"fields in any order; Void and CRC-32 everywhere",
         Cat({Head(), Void(2), Crc(),
              El(kSegment, Body({Crc(), Void(9), Info(), mixed, Cluster()}))}),
         ReaderEnd::Done,
         {{3, kCover}, {0, kBack}},
         {5, 1}},
        {"a live stream: a Segment of unknown size, the Attachments in front",
         Live(Body({Info(), Tracks(), attachments, Cluster(), Cluster()})),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"a Segment of unknown size, the Attachments after the Clusters",
         Live(Body({Info(), Cluster(), Cluster(), attachments})),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"a SeekHead that points at a second SeekHead after the Clusters",
         Mkv(Laid(
             {SeekHeadOf({4, 1}), Info(), Cluster(), Cluster(), SeekHeadOf({5}), attachments})),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"a SeekHead at the end pointing back at one that names the Attachments",
         Mkv(Laid({SeekHeadOf({5}), Info(), kLiveCluster, SeekHeadOf({6}), Cluster(),
                   SeekHeadOf({3}), attachments})),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"SeekHeads that point at themselves and at each other",
         Mkv(Laid({SeekHeadOf({0, 3}), Cluster(), Cluster(), SeekHeadOf({3, 0, 4}), attachments})),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"Attachments after the Clusters that the SeekHead does not name",
         Mkv(Laid(
             {SeekHeadOf({1, 2}), Info(), Tracks(), Cluster(), Cluster(), Cues(), attachments})),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"Attachments after the Clusters, and no SeekHead",
         Mkv(Body({Info(), Cluster(), Cluster(), attachments, El(kTags, {})})),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"a Seek entry naming the Attachments at a Cluster",
         Mkv(Body({El(kSeekHead, Seek(kAttachments, lyingAt)), Info(), Cluster(), attachments})),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"a Cluster of unknown size ends the search",
         Mkv(Body({Info(), Cluster(), kLiveCluster, attachments})),
         ReaderEnd::Done,
         {},
         {}},
        {"a live stream with no Attachments",
         Live(Body({Info(), kLiveCluster})),
         ReaderEnd::Done,
         {},
         {}},
        {"Attachments in front of a Cluster of unknown size",
         Live(Body({attachments, kLiveCluster})),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"the next EBML document of a stream ends the Segment",
         Live(Body({Info(), Cluster(), Head(), El(kSegment, attachments)})),
         ReaderEnd::Done,
         {},
         {}},
        {"two Attachments, the second named by the SeekHead",
         Mkv(Laid({SeekHeadOf({3}), Attachments({kBackPng}), Cluster(), Attachments({kCoverJpg})})),
         ReaderEnd::Done,
         {{0, kBack}, {3, kCover}},
         {1, 5}},
        {"a cut download with its Attachments in front",
         CutDownload(Body({Info(), attachments, Cluster(), Data(30, 0xFF)})),
         ReaderEnd::Cut,
         {{3, kCover}},
         {5}},
    });
}

Data Nested(std::uint32_t id, int depth, const Data& inner) {
    Data out = inner;
    for (int i = 0; i < depth; ++i)
        out = El(id, out);
    return out;
}

TEST(MatroskaReader, BadInput) {
    const Data attachments = Attachments({kCoverJpg});
    const Data cover = AttachedFile(kCoverJpg);
    // The AttachedFile's size says 1,000 bytes, inside an Attachments that says what it holds.
    const Data fileTooLong = El(
        kAttachments, Cat({Id(kAttachedFile), Size(1000), Data(cover.begin() + 4, cover.end())}));
    const Data dataTooLong =
        El(kAttachments, El(kAttachedFile, Cat({Str(kFileName, "cover.jpg"), Id(kFileData),
                                                Size(0xFFFFFFFF, 5), kCover})));
    const auto seekAt = [&](std::uint64_t position) {
        return Mkv(Body({El(kSeekHead, Seek(kAttachments, position)), Cluster(), attachments}));
    };
    Data manyTopLevel;
    for (int i = 0; i < 70'000; ++i)
        Put(manyTopLevel, Void(0));
    Data manyFiles;
    for (int i = 0; i < 70'000; ++i)
        Put(manyFiles, Void(0));
    Put(manyFiles, cover);
    RunCases({
        {"not EBML", Cat({Text("RIFF"), Data(40, 0)}), ReaderEnd::NotThisFormat, {}, {}},
        {"an empty file", {}, ReaderEnd::NotThisFormat, {}, {}},
        {"DocType mkv", Mkv(Body({attachments}), "mkv"), ReaderEnd::NotThisFormat, {}, {}},
        {"DocType Matroska",
         Mkv(Body({attachments}), "Matroska"),
         ReaderEnd::NotThisFormat,
         {},
         {}},
        {"DocType webmx", Mkv(Body({attachments}), "webmx"), ReaderEnd::NotThisFormat, {}, {}},
        {"no DocType",
         Cat({HeadOf(Str(0x4287, "4")), El(kSegment, attachments)}),
         ReaderEnd::NotThisFormat,
         {},
         {}},
        {"an EBML head of unknown size",
         Cat({Id(kEbml), kUnknownSize, Str(kDocType, "matroska"), El(kSegment, attachments)}),
         ReaderEnd::NotThisFormat,
         {},
         {}},
        {"an ID with no length marker in the EBML head",
         Cat({Id(kEbml), Size(3), {0x00, 0x81, 0x00}, El(kSegment, attachments)}),
         ReaderEnd::NotThisFormat,
         {},
         {}},
        {"a size with no length marker on the Segment",
         Cat({Head(), Id(kSegment), {0x00}, Data(8, 0x40), attachments}),
         ReaderEnd::NotThisFormat,
         {},
         {}},
        {"Info between the EBML head and the Segment",
         Cat({Head(), Info(), El(kSegment, attachments)}),
         ReaderEnd::NotThisFormat,
         {},
         {}},
        {"zeros after the Attachments, as a preallocated download has them",
         Mkv(Body({Info(), attachments, Data(50, 0)})),
         ReaderEnd::Malformed,
         {{3, kCover}},
         {5}},
        {"a size with no length marker before the Attachments",
         Mkv(Body({Info(), Id(kTags), {0x00}, Data(8, 0x40), attachments})),
         ReaderEnd::Malformed,
         {},
         {}},
        {"an ID of 5 bytes",
         Mkv(Body({{0x08, 1, 2, 3, 4, 0x80}, attachments})),
         ReaderEnd::Malformed,
         {},
         {}},
        {"an AttachedFile larger than its Attachments",
         Mkv(Body({fileTooLong})),
         ReaderEnd::Malformed,
         {},
         {}},
        {"a FileData larger than its AttachedFile",
         Mkv(Body({dataTooLong})),
         ReaderEnd::Malformed,
         {},
         {}},
        {"an Attachments larger than its Segment",
         Cat({Head(), Id(kSegment), Size(attachments.size() - 1), attachments, Void(4)}),
         ReaderEnd::Malformed,
         {},
         {}},
        {"a Cluster past the end of the file before the Attachments",
         CutDownload(Body({Info(), Id(kCluster), Size(100'000), Data(40, 0xFF), attachments})),
         ReaderEnd::Cut,
         {},
         {}},
        {"a Segment size near 2^56, the Attachments in front",
         Cat({Head(), Id(kSegment), Size((std::uint64_t{1} << 56) - 2, 8), attachments}),
         ReaderEnd::Cut,
         {{3, kCover}},
         {5}},
        {"an AttachedFile cut short gives no picture; the one before it stands",
         CutDownload(Cat({Id(kAttachments), Size(20'000), AttachedFile(kBackPng), Id(kAttachedFile),
                          Size(5000), Str(kFileName, "cover.jpg")})),
         ReaderEnd::Cut,
         {{0, kBack}},
         {1}},
        {"an AttachedFile cut inside its last field, the FileData",
         Cat({Head(), Id(kSegment), Size(100), Id(kAttachments), Size(90), Id(kAttachedFile),
              Size(80), Str(kFileName, "cover.jpg"), Str(kFileMediaType, "image/jpeg"),
              Id(kFileData), Size(80 - 28), Data(20, 0xFF)}),
         ReaderEnd::Cut,
         {},
         {}},
        {"a Seek entry past the end of a cut download",
         CutDownload(Body({El(kSeekHead, Seek(kAttachments, 100'000'000)), Cluster()})),
         ReaderEnd::Cut,
         {},
         {}},
        {"AttachedFiles nested without end",
         Mkv(Body({El(kAttachments, Nested(kAttachedFile, 200, cover))})),
         ReaderEnd::Done,
         {},
         {}},
        {"Attachments nested without end",
         Mkv(Body({Nested(kAttachments, 200, attachments)})),
         ReaderEnd::Done,
         {},
         {}},
        {"a Segment inside the Segment",
         Mkv(Body({Info(), El(kSegment, attachments)})),
         ReaderEnd::Done,
         {},
         {}},
        {"a SeekPosition near 2^64: the Attachments found by stepping",
         seekAt(0xFFFFFFFFFFFFFFF0u),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"a SeekPosition past the Segment's end: the Attachments found by stepping",
         seekAt(0x100000000u),
         ReaderEnd::Done,
         {{3, kCover}},
         {5}},
        {"a Tags element of unknown size",
         Mkv(Body({Id(kTags), kUnknownSize, Info(), attachments})),
         ReaderEnd::Malformed,
         {},
         {}},
        {"a FileName of unknown size",
         Mkv(Body({El(kAttachments, El(kAttachedFile, Cat({Id(kFileName), kUnknownSize})))})),
         ReaderEnd::Malformed,
         {},
         {}},
        {"more top-level elements than a two-hour video holds",
         Mkv(Cat({manyTopLevel, Cluster(), attachments})),
         ReaderEnd::Malformed,
         {},
         {}},
        {"more AttachedFiles than the bound",
         Mkv(Body({El(kAttachments, manyFiles)})),
         ReaderEnd::Malformed,
         {},
         {}},
    });
}

// Every cut of the metadata, the Attachments in front and behind the Clusters: nothing, or
// the whole file's first pictures, and Done only for the whole file.
TEST(MatroskaReader, CutAtEveryByte) {
    for (const Data& file : {Front({kBackPng, kCoverJpg}), Back({kBackPng, kCoverJpg})}) {
        RunCuts(file, &ReadMatroskaPictures);
        for (std::size_t length = 0; length < file.size(); ++length) {
            const Data cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
            ASSERT_NE(ReadFile(cut, &ReadMatroskaPictures).end, ReaderEnd::Done) << length;
        }
    }
}

TEST(MatroskaReader, ItemFields) {
    const Data file = Back({kBackPng, kCoverJpg});
    const Reading got = ReadFile(file, &ReadMatroskaPictures);
    ASSERT_EQ(got.items.size(), 2u);
    const std::vector<std::pair<File, std::string>> expected = {{kBackPng, "image/png"},
                                                                {kCoverJpg, "image/jpeg"}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const PictureItem& item = got.items[i];
        const Data element = AttachedFile(expected[i].first);
        const auto at = std::search(file.begin(), file.end(), element.begin(), element.end());
        ASSERT_NE(at, file.end());
        // The header runs from the AttachedFile's first byte to the picture's.
        EXPECT_EQ(item.header.offset, static_cast<std::uint64_t>(at - file.begin()));
        EXPECT_EQ(item.header.offset + item.header.size, item.offset);
        EXPECT_EQ(item.coding, PictureCoding::Plain);
        EXPECT_EQ(item.storedLength, static_cast<std::uint64_t>(item.length));
        EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(item.mimeOffset),
                              file.begin() +
                                  static_cast<std::ptrdiff_t>(item.mimeOffset + item.mimeLength)),
                  expected[i].second);
    }
}

VisitNext StopAtFirst(void* user, const PictureItem&) {
    ++*static_cast<int*>(user);
    return VisitNext::Stop;
}

TEST(MatroskaReader, VisitorStops) {
    for (const Data& file : {Front({kBackPng, kCoverJpg}), Back({kBackPng, kCoverJpg})}) {
        ByteSource source = BufferSource(file);
        int seen = 0;
        EXPECT_EQ(
            ReadMatroskaPictures(source, PictureWalk{&StopAtFirst, &seen, {}, VisitNext::Every}),
            ReaderEnd::Done);
        EXPECT_EQ(seen, 1);
    }
}

// A 4.5 GB video with the cover after its Clusters, read on demand: the walk seeks
// to the Attachments through the SeekHead, or steps over 900 Clusters' headers when it names
// none, and never reads a Cluster's frames.
TEST(MatroskaReader, HugeVideo) {
    constexpr std::uint64_t kClusterBytes = 5'000'000;
    constexpr int kClusters = 900;
    const Data attachments = Attachments({kCoverJpg});
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named);
        const std::uint64_t clustersAt = 64; // past the SeekHead and a Void that fills to it
        const std::uint64_t attachmentsAt = clustersAt + kClusters * kClusterBytes;
        Data front =
            El(kSeekHead, Cat({Seek(kInfo, 0), Seek(named ? kAttachments : kCues, attachmentsAt)}));
        Put(front, El(kVoid, Data(clustersAt - front.size() - 2, 0)));
        ASSERT_EQ(front.size(), clustersAt);
        const Data head = Cat({Head(), Id(kSegment), Size(attachmentsAt + attachments.size(), 8)});
        tables::SparseFile file;
        file.size = head.size() + attachmentsAt + attachments.size();
        file.parts[0] = Cat({head, front});
        for (int i = 0; i < kClusters; ++i) {
            file.parts[head.size() + clustersAt + i * kClusterBytes] =
                Cat({Id(kCluster), Size(kClusterBytes - 12, 8)});
        }
        file.parts[head.size() + attachmentsAt] = attachments;
        std::vector<std::uint8_t> scratch(256 * 1024);
        ByteSource source = ReaderSource(file.size, scratch, {&tables::SparseFile::Read}, &file);
        const Reading got = ReadThrough(source, &ReadMatroskaPictures);
        EXPECT_EQ(got.end, ReaderEnd::Done);
        EXPECT_EQ(got.pictures, (std::vector<Picture>{{3, kCover}}));
        EXPECT_LT(file.bytesRead, 200u * 1024);
    }
}

// Reads that fail from the first byte, or past the SeekHead with the Attachments still to come.
TEST(MatroskaReader, ReadFailure) {
    struct Failing {
        const Data* file;
        std::uint64_t from;
        static std::optional<std::size_t> Read(void* user, std::uint64_t offset,
                                               std::span<std::uint8_t> into) {
            const auto& self = *static_cast<Failing*>(user);
            if (offset + into.size() > self.from)
                return std::nullopt;
            std::copy_n(self.file->begin() + static_cast<std::ptrdiff_t>(offset), into.size(),
                        into.begin());
            return into.size();
        }
    };
    const Data file = Back({kCoverJpg});
    for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{200}}) {
        SCOPED_TRACE(from);
        Failing failing{&file, from};
        std::vector<std::uint8_t> scratch(64);
        ByteSource source = ReaderSource(file.size(), scratch, {&Failing::Read}, &failing, 16);
        std::vector<PictureItem> items;
        EXPECT_EQ(ReadMatroskaPictures(source, PictureWalk{&Collect, &items, {}, VisitNext::Every}),
                  ReaderEnd::ReadFailed);
        EXPECT_TRUE(items.empty());
    }
}

} // namespace

// The cover of a hand-built file of each container, as FindCover chooses it
// and CopyFoundPicture delivers it, in memory and read on demand through a small
// scratch; with the setting off, exactly the MP3 walk's answer.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/cover_finder.h"
#include "tests/formats/both_readings.h"
#include "tests/formats/container_builder.h"

namespace {

Data Ogg(const std::vector<std::string>& comments, bool opus = false) {
    return OggFile(Paginate({IdPacket(opus), CommentPacket(comments, opus)}, 3));
}

Data Mp3(const Data& tag) {
    Data out = tag;
    Put(out, Data(64, 0xFF));
    return out;
}

std::optional<std::size_t> FailRead(void*, std::uint64_t, std::span<std::uint8_t>) {
    return std::nullopt;
}

struct Cover {
    CoverStatus status = CoverStatus::NoPicture;
    Data bytes;
    bool operator==(const Cover&) const = default;
};

Cover CoverIn(ByteSource& source, const CoverOptions& options) {
    const CoverLocation where = FindCover(source, options);
    Cover out{where.status, Data(static_cast<std::size_t>(std::max(where.length, 0)))};
    EXPECT_TRUE(where.status != CoverStatus::Found ||
                CopyFoundPicture(source, where.cover, out.bytes));
    EXPECT_TRUE(where.status == CoverStatus::Found || where.length == 0);
    return out;
}

// The cover over the whole buffer, checked to be the one read on demand
// through a scratch smaller than most structures.
Cover CoverOf(const Data& file, const CoverOptions& options) {
    return BothReadings(file, [&](ByteSource& source) { return CoverIn(source, options); });
}

constexpr CoverOptions kAll{{}, true};
constexpr CoverOptions kAllV24{{true}, true};
constexpr CoverOptions kOff{};

const Data kFront = PictureBytes(40, 1);
const Data kBack = PictureBytes(30, 2);
const Data kOther = PictureBytes(20, 3);

FlacPicture Pic(std::uint32_t type, const Data& data) {
    FlacPicture p;
    p.type = type;
    p.data = data;
    return p;
}

// ID3v2.4 section 3.4: the footer flag, and the header again with "3DI".
Data WithFooter(Data tag) {
    tag[5] |= 0x10;
    Data footer(tag.begin(), tag.begin() + 10);
    std::copy_n("3DI", 3, footer.begin());
    Put(tag, footer);
    return tag;
}

struct Case {
    const char* label;
    Data file;
    CoverOptions options;
    Cover expected;
};

std::vector<Case> Cases() {
    const Cover none{CoverStatus::NoPicture, {}};
    const auto found = [](const Data& bytes) { return Cover{CoverStatus::Found, bytes}; };
    Data continuedOgg = Ogg({BlockPictureComment(Pic(3, kFront))});
    continuedOgg[5] |= 1; // the first page claims to continue a packet
    return {
        {"mp3 v2.3, setting off", Mp3(Id3Tag(3, {{3, kFront}})), kOff, found(kFront)},
        {"mp3 v2.3, setting on", Mp3(Id3Tag(3, {{3, kFront}})), kAll, found(kFront)},
        // An MP3 is an MP3 as ever: its v2.4 covers need their own setting.
        {"mp3 v2.4, id3v24 off", Mp3(Id3Tag(4, {{3, kFront}})), kAll, none},
        {"mp3 v2.4, id3v24 on", Mp3(Id3Tag(4, {{3, kFront}})), kAllV24, found(kFront)},
        {"flac back then front", Flac({Pic(4, kBack), Pic(3, kFront)}), kAll, found(kFront)},
        {"flac other then front", Flac({Pic(0, kOther), Pic(3, kFront)}), kAll, found(kOther)},
        {"flac back only", Flac({Pic(4, kBack)}), kAll, none},
        {"flac no picture", Flac({}), kAll, none},
        {"flac, setting off", Flac({Pic(3, kFront)}), kOff, none},
        {"flac behind a tag: the stream's picture", Flac({Pic(3, kFront)}, Id3Tag(3, {{3, kBack}})),
         kAll, found(kFront)},
        // The tag in front of a stream is read in v2.4 whatever the setting.
        {"flac behind a v2.4 tag: the tag's picture", Flac({}, Id3Tag(4, {{0, kOther}})), kAll,
         found(kOther)},
        {"flac behind a v2.4 tag with a footer: the stream's picture",
         Flac({Pic(3, kFront)}, WithFooter(Id3Tag(4, {{3, kBack}}))), kAll, found(kFront)},
        {"flac behind a tag, neither has one", Flac({Pic(4, kBack)}, Id3Tag(3, {{4, kBack}})), kAll,
         none},
        {"flac behind a tag, setting off: the tag as an MP3's",
         Flac({Pic(3, kFront)}, Id3Tag(3, {{3, kOther}})), kOff, found(kOther)},
        {"ogg vorbis, decoded", Ogg({"TITLE=x", BlockPictureComment(Pic(3, kFront))}), kAll,
         found(kFront)},
        {"opus back, then legacy coverart",
         Ogg({BlockPictureComment(Pic(4, kBack)), "COVERART=" + Base64(kOther)}, true), kAll,
         found(kOther)},
        {"ogg no picture", Ogg({"TITLE=x"}), kAll, none},
        {"ogg, setting off", Ogg({BlockPictureComment(Pic(3, kFront))}), kOff, none},
        {"ogg whose first page continues nothing",
         continuedOgg,
         kAll,
         {CoverStatus::NotThisFormat, {}}},
        {"wavpack other then front",
         ApeFile({ApeCover("Other", kOther), ApeCover("Front", kFront)}), kAll, found(kFront)},
        {"wavpack without a tag", Data(64, 0xFF), kAll, none},
        {"wavpack, setting off", ApeFile({ApeCover("Front", kFront)}), kOff, none},
        // MP4 gives no types: the first covr item, whatever it shows.
        {"mp4 first item",
         boxes::Mp4(boxes::Cat({boxes::CoverData(kBack), boxes::CoverData(kFront)})), kAll,
         found(kBack)},
        {"mp4 no covr item", boxes::Mp4({}), kAll, none},
        {"mp4, setting off", boxes::Mp4(boxes::CoverData(kFront)), kOff, none},
        {"asf back then front",
         boxes::Asf(
             {boxes::Extended({boxes::Attribute("WM/Picture", 1, boxes::WmPicture(4, kBack)),
                               boxes::Attribute("WM/Picture", 1, boxes::WmPicture(3, kFront))})}),
         kAll, found(kFront)},
        {"asf, setting off",
         boxes::Asf(
             {boxes::Extended({boxes::Attribute("WM/Picture", 1, boxes::WmPicture(3, kFront))})}),
         kOff, none},
        // The tags these containers hold are read in v2.4 whatever the setting.
        {"wav v2.4 tag", WavFile(Id3Tag(4, {{4, kBack}, {3, kFront}})), kAll, found(kFront)},
        {"wav without a tag", WavFile({}), kAll, none},
        {"wav, setting off", WavFile(Id3Tag(3, {{3, kFront}})), kOff, none},
        {"aiff v2.3 tag", AiffFile(Id3Tag(3, {{0, kOther}})), kAll, found(kOther)},
        {"aiff without a tag", AiffFile({}), kAll, none},
        {"dsf v2.4 tag", DsfFile(Id3Tag(4, {{3, kFront}})), kAll, found(kFront)},
        {"dsf without a tag", DsfFile({}), kAll, none},
        {"dsf, setting off", DsfFile(Id3Tag(3, {{3, kFront}})), kOff, none},
    };
}

// The APEv2 streams and raw AAC, and each stream that may stand behind an
// ID3v2 tag.
std::vector<Case> StreamCases() {
    const Cover none{CoverStatus::NoPicture, {}};
    const auto found = [](const Data& bytes) { return Cover{CoverStatus::Found, bytes}; };
    return {
        {"monkey's audio front", ApeStream("MAC ", {ApeCover("Front", kFront)}), kAll,
         found(kFront)},
        {"musepack sv7 without a tag", ApeStream("MP+\x17", {}), kAll, none},
        {"tak, setting off", ApeStream("tBaK", {ApeCover("Front", kFront)}), kOff, none},
        {"raw aac", Adts(), kAll, none},
        // Behind an ID3v2 tag, the stream's own pictures first; the tag's
        // count where the stream has no cover.
        {"behind a tag: wavpack's APEv2 cover over the tag's",
         boxes::Cat({Id3Tag(3, {{3, kOther}}),
                     ApeStream("wvpk", {ApeCover("Back", kBack), ApeCover("Front", kFront)})}),
         kAll, found(kFront)},
        {"behind a tag: wavpack with a back cover alone, the tag's cover",
         boxes::Cat({Id3Tag(3, {{3, kOther}}), ApeStream("wvpk", {ApeCover("Back", kBack)})}), kAll,
         found(kOther)},
        {"behind a tag, setting off: wavpack's tag as an MP3's",
         boxes::Cat({Id3Tag(3, {{3, kOther}}), ApeStream("wvpk", {ApeCover("Front", kFront)})}),
         kOff, found(kOther)},
        {"behind a tag: ogg vorbis's picture over the tag's",
         boxes::Cat(
             {Id3Tag(3, {{3, kOther}}), Ogg({"TITLE=x", BlockPictureComment(Pic(3, kFront))})}),
         kAll, found(kFront)},
        {"behind a tag: ogg vorbis with none, the tag's",
         boxes::Cat({Id3Tag(3, {{0, kOther}}), Ogg({"TITLE=x"})}), kAll, found(kOther)},
        {"behind a tag: opus's picture",
         boxes::Cat({Id3Tag(3, {{4, kBack}}), Ogg({BlockPictureComment(Pic(3, kFront))}, true)}),
         kAll, found(kFront)},
        // The tag in front of a stream is read as v2.2 to v2.4, whatever the setting.
        {"behind a v2.4 tag: tta with no APEv2 tag, the tag's cover",
         boxes::Cat({Id3Tag(4, {{4, kBack}, {3, kFront}}), ApeStream("TTA1", {})}), kAll,
         found(kFront)},
        {"behind a v2.4 tag, setting off: tta as an MP3, no v2.4 cover",
         boxes::Cat({Id3Tag(4, {{3, kFront}}), ApeStream("TTA1", {})}), kOff, none},
        {"behind a tag: tta's APEv2 cover",
         boxes::Cat({Id3Tag(3, {{3, kOther}}), ApeStream("TTA1", {ApeCover("Front", kFront)})}),
         kAll, found(kFront)},
        {"behind a tag: musepack sv8's APEv2 cover",
         boxes::Cat({Id3Tag(3, {{3, kOther}}), ApeStream("MPCK", {ApeCover("Front", kFront)})}),
         kAll, found(kFront)},
        {"behind a v2.4 tag: aac, the tag's cover", boxes::Cat({Id3Tag(4, {{3, kFront}}), Adts()}),
         kAll, found(kFront)},
        {"behind a tag: aac, none", boxes::Cat({Id3Tag(3, {{4, kBack}}), Adts()}), kAll, none},
        // Zero padding and further tags between, a few KB at most.
        {"behind padding and a second tag: tta's APEv2 cover",
         boxes::Cat({Id3Tag(3, {{3, kOther}}), Data(100, 0), Id3Tag(3, {{3, kBack}}), Data(7, 0),
                     ApeStream("TTA1", {ApeCover("Front", kFront)})}),
         kAll, found(kFront)},
        {"behind padding and a second tag: tta with none, the first tag's",
         boxes::Cat({Id3Tag(4, {{0, kOther}}), Data(100, 0), Id3Tag(4, {{3, kBack}}),
                     ApeStream("TTA1", {})}),
         kAll, found(kOther)},
        {"behind a second tag: aac, the first tag's",
         boxes::Cat({Id3Tag(4, {{3, kFront}}), Id3Tag(4, {{3, kBack}}), Adts()}), kAll,
         found(kFront)},
        // Past the few KB looked at, the file is an MP3: a v2.3 tag's cover,
        // not the stream's.
        {"behind padding past 4 KB: walked as an MP3",
         boxes::Cat({Id3Tag(3, {{3, kFront}}), Data(5000, 0),
                     ApeStream("TTA1", {ApeCover("Front", kOther)})}),
         kAll, found(kFront)},
        {"behind padding past 4 KB, v2.4: walked as an MP3, no cover",
         boxes::Cat({Id3Tag(4, {{3, kFront}}), Data(5000, 0), Adts()}), kAll, none},
        // An MP3 behind its tag keeps today's answers, padding or not.
        {"mp3 behind padding, v2.3", Mp3(boxes::Cat({Id3Tag(3, {{3, kFront}}), Data(300, 0)})),
         kAll, found(kFront)},
        {"mp3 behind padding, v2.4, id3v24 off",
         Mp3(boxes::Cat({Id3Tag(4, {{3, kFront}}), Data(300, 0)})), kAll, none},
        {"mp3 behind padding, v2.4, id3v24 on",
         Mp3(boxes::Cat({Id3Tag(4, {{3, kFront}}), Data(300, 0)})), kAllV24, found(kFront)},
    };
}

std::vector<Case> AllCases() {
    std::vector<Case> cases = Cases();
    for (Case& c : cases)
        if (std::string(c.label).starts_with("wavpack"))
            c.file = AsWavPack(c.file);
    for (Case& c : StreamCases())
        cases.push_back(std::move(c));
    return cases;
}

TEST(CoverFinder, ChoosesAndCopiesEachContainersCover) {
    for (const Case& c : AllCases()) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CoverOf(c.file, c.options), c.expected);
    }
}

// With the setting off, the answer is the MP3 walk's over the same source,
// field for field.
TEST(CoverFinder, SettingOffIsTheMp3Walk) {
    for (const Case& c : AllCases()) {
        SCOPED_TRACE(c.label);
        ByteSource a = BufferSource(c.file);
        ByteSource b = BufferSource(c.file);
        const CoverLocation cover = FindCover(a, {c.options.walk, false, false});
        const PictureLocation walk = FindPicture(b, c.options.walk);
        EXPECT_EQ(cover.status == CoverStatus::Found, walk.reason == WalkEnd::Found);
        EXPECT_EQ(cover.status == CoverStatus::ReadError, walk.reason == WalkEnd::ReadFailed);
        EXPECT_EQ(cover.length, walk.length);
        if (cover.status == CoverStatus::Found) {
            EXPECT_EQ(cover.cover.item.offset, walk.offset);
            EXPECT_EQ(cover.cover.item.coding == PictureCoding::Unsynchronised,
                      walk.unsynchronised);
        }
    }
}

// Cut at every byte, a file gives one of its own pictures or none, never
// other bytes. (A FLAC stream cut inside its picture leaves the picture of
// the tag in front of it.)
TEST(CoverFinder, EveryCutGivesAPictureOrNone) {
    const std::vector<Data> held = {kFront, kBack, kOther};
    for (const Case& c : AllCases()) {
        SCOPED_TRACE(c.label);
        for (std::size_t cut = 0; cut < c.file.size(); ++cut) {
            const Data part(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(cut));
            const Cover got = CoverOf(part, c.options);
            if (got.status == CoverStatus::Found)
                EXPECT_NE(std::find(held.begin(), held.end(), got.bytes), held.end())
                    << "cut at " << cut;
            else
                EXPECT_TRUE(got.bytes.empty()) << "cut at " << cut;
        }
    }
}

TEST(CoverFinder, AFailedReadIsAReadError) {
    for (const Case& c : AllCases()) {
        SCOPED_TRACE(c.label);
        std::vector<std::uint8_t> scratch(kMaxSlice + 5);
        ByteSource failing = ReaderSource(c.file.size(), scratch, {&FailRead}, nullptr, 7);
        EXPECT_EQ(FindCover(failing, c.options).status, CoverStatus::ReadError);
    }
}

// Serves the file's bytes in front of `end`; a read from `end` on fails.
struct ReadsBefore {
    const Data* file = nullptr;
    std::uint64_t end = 0;

    static std::optional<std::size_t> Read(void* user, std::uint64_t offset,
                                           std::span<std::uint8_t> into) {
        const auto& self = *static_cast<const ReadsBefore*>(user);
        if (offset >= self.end)
            return std::nullopt;
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), self.end - offset));
        std::copy_n(self.file->begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
        return count;
    }
};

// As the MP3 walk stops at its cover, a container's walk stops at the first
// picture no later one can outrank: what lies behind it is not read, so a
// read that would fail there does not matter.
// The cover as a fetch copies it: FetchCover into a block of the listed length.
Cover FetchedIn(ByteSource& source, const CoverOptions& options) {
    Data block;
    const auto take = [](void* user, std::int32_t length, std::span<std::uint8_t>& into) {
        Data& bytes = *static_cast<Data*>(user);
        bytes.assign(static_cast<std::size_t>(length), 0);
        into = bytes;
        return true;
    };
    const FetchEnd end = FetchCover(source, options, {take, &block});
    EXPECT_TRUE(end == FetchEnd::Copied || end == FetchEnd::NoPicture);
    return {end == FetchEnd::Copied ? CoverStatus::Found : CoverStatus::NoPicture, block};
}

TEST(CoverFinder, TheWalkStopsAtACoverNothingOutranks) {
    // Long enough that the cover ends past the bytes the container's magic is read from.
    const Data front = PictureBytes(kContainerHeadBytes, 5);
    const std::vector<std::pair<const char*, Data>> files = {
        {"flac", Flac({Pic(3, front), Pic(0, kOther)})},
        {"ogg", Ogg({BlockPictureComment(Pic(3, front)), BlockPictureComment(Pic(0, kOther))})},
        {"mp4", boxes::Mp4(boxes::Cat({boxes::CoverData(front), boxes::CoverData(kOther)}))},
        {"asf", boxes::Asf({boxes::Extended(
                    {boxes::Attribute("WM/Picture", 1, boxes::WmPicture(3, front)),
                     boxes::Attribute("WM/Picture", 1, boxes::WmPicture(0, kOther))})})},
    };
    for (const auto& [label, file] : files) {
        for (const bool fetched : {false, true}) {
            SCOPED_TRACE(std::string(label) + (fetched ? ", fetched" : ""));
            ByteSource whole = BufferSource(file);
            const CoverLocation full = FindCover(whole, kAll);
            ASSERT_EQ(full.status, CoverStatus::Found);
            const PictureItem& item = full.cover.item;
            ReadsBefore reads{&file, item.offset + item.storedLength};
            std::vector<std::uint8_t> scratch(kMaxSlice + 5);
            ByteSource cut = ReaderSource(file.size(), scratch, {&ReadsBefore::Read}, &reads, 7);
            EXPECT_EQ(fetched ? FetchedIn(cut, kAll) : CoverIn(cut, kAll),
                      (Cover{CoverStatus::Found, front}));
            EXPECT_FALSE(SourceFailed(cut));
        }
    }
}

TEST(CoverFinder, ContainerAtTheHostsOffset) {
    Data file(100, 0);
    const Data flac = Flac({Pic(3, kFront)});
    file.insert(file.end(), flac.begin(), flac.end());
    ByteSource source = BufferSource(file);
    EXPECT_EQ(ContainerAt(source, 100), ContainerRowOf(ContainerKind::Flac));
    EXPECT_EQ(ContainerAt(source, 0), nullptr);
    EXPECT_EQ(ContainerAt(source, file.size()), nullptr);
    const Data ogg = Ogg({});
    ByteSource oggSource = BufferSource(ogg);
    EXPECT_EQ(ContainerAt(oggSource, 0), ContainerRowOf(ContainerKind::Ogg));
}

} // namespace

// The Ogg reader over hand-built Vorbis, Opus, Speex and Ogg FLAC files: its
// tables of cases, every cut of their files, covers over many pages, and
// the copy of an Ogg FLAC picture across pages from pages changed since.
#include "formats/ogg_reader.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "formats/cover_finder.h"
#include "formats/stored_picture.h"
#include "tests/formats/both_readings.h"
#include "tests/formats/container_builder.h"
#include "tests/formats/reader_tables.h"

namespace {

using namespace tables;

Data Ogg(const std::vector<std::string>& comments, bool opus = false, std::size_t perPage = 255) {
    return OggFile(Paginate({IdPacket(opus), CommentPacket(comments, opus)}, perPage));
}

struct Copied {
    PictureItem item;
    Data bytes;
};

// The item's picture, or its first bytes: the Ogg reader's items are Plain
// but for its two codings.
bool CopyItem(ByteSource& source, const PictureItem& item, std::span<std::uint8_t> into) {
    if (item.coding == PictureCoding::OggBase64)
        return CopyOggBase64(source, item, into);
    if (item.coding == PictureCoding::OggPacket)
        return CopyOggPacket(source, item, into);
    return SourceCopy(source, item.offset, into);
}

// The items a walk visits whose whole copies succeed, with their bytes.
std::vector<Copied> CopiedItems(ByteSource& source, Reader read) {
    std::vector<PictureItem> items;
    read(source, PictureWalk{&Collect, &items, {}, VisitNext::Every});
    std::vector<Copied> out;
    for (const PictureItem& item : items) {
        Data bytes(static_cast<std::size_t>(item.length));
        if (CopyItem(source, item, bytes))
            out.push_back({item, bytes});
    }
    return out;
}

// The walk that leaves each text to the copy, held to the walk that checks
// them whole: the items whose whole copies succeed are exactly the checked
// walk's, with the same bytes, in memory and read on demand alike.
void ExpectCopyChecksAgree(const Data& file) {
    std::vector<std::uint8_t> scratchA(kMaxSlice + 5);
    std::vector<std::uint8_t> scratchB(kMaxSlice + 5);
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "read on demand" : "in memory");
        const auto source = [&](std::vector<std::uint8_t>& scratch) {
            return onDemand ? ReaderSource(file.size(), scratch, {&ReadMemory},
                                           const_cast<Data*>(&file), 7)
                            : BufferSource(file);
        };
        ByteSource checkedSource = source(scratchA);
        ByteSource onCopySource = source(scratchB);
        const std::vector<Copied> checked = CopiedItems(checkedSource, &ReadOggPictures);
        const std::vector<Copied> onCopy = CopiedItems(onCopySource, &ReadOggPicturesCheckedOnCopy);
        ASSERT_EQ(onCopy.size(), checked.size());
        for (std::size_t i = 0; i < checked.size(); ++i) {
            EXPECT_EQ(onCopy[i].item.offset, checked[i].item.offset);
            EXPECT_EQ(onCopy[i].item.type, checked[i].item.type);
            EXPECT_EQ(onCopy[i].item.length, checked[i].item.length);
            EXPECT_EQ(onCopy[i].bytes, checked[i].bytes);
        }
    }
}

TEST(OggReader, Table) {
    FlacPicture front{3, "image/jpeg", "", kFront};
    FlacPicture back{4, "image/png", "the back", kBack};
    FlacPicture longer = front;
    longer.dataLength = 701;
    const std::string frontComment = BlockPictureComment(front);
    std::string foreign = frontComment;
    foreign[30] = '*';
    std::string badPadding = BlockPictureComment(back);
    badPadding.back() = 'A';
    badPadding += "===";
    std::string unpadded = frontComment;
    while (unpadded.back() == '=')
        unpadded.pop_back();
    // Past the block's fields, where only the copy meets them.
    std::string foreignInPicture = frontComment;
    foreignInPicture[frontComment.size() / 2] = '*';
    Data trailed = PictureBlockBody(front);
    Put(trailed, Data(6, 0x11));
    const std::string trailing = "METADATA_BLOCK_PICTURE=" + Base64(trailed);
    std::string foreignTrailing = trailing;
    foreignTrailing[foreignTrailing.size() - 3] = '*';
    // Bytes behind the picture keep the text long enough for it, padding or no.
    std::string padInPicture = trailing;
    padInPicture.replace(23 + trailing.size() / 2 / 4 * 4, 4, "QQ==");
    // The description's characters, which the block's walk passes over.
    std::string foreignDescription = BlockPictureComment(back);
    foreignDescription[23 + (8 + back.mime.size() + 4) / 3 * 4 + 4] = '*';
    const std::string legacy = "COVERART=" + Base64(kBack);
    // Padding that ends one segment of the packet, a segment of whole quads
    // (no padding of their own) next: text behind padding, however the
    // segments cut it.
    const std::string padFirst = "COVERART=QQ==" + Base64(Data(300, 0x5A));
    const Data packet = CommentPacket({"TITLE=", padFirst});
    const std::string pad = "QQ==";
    const auto at = std::search(packet.begin(), packet.end(), pad.begin(), pad.end());
    const std::string title =
        "TITLE=" + std::string((255 - (at - packet.begin() + 4) % 255) % 255, 'x');
    // Base64 comes in whole quads (RFC 4648 section 4): a text three
    // characters into its last one is none.
    std::string shortLegacy = legacy;
    shortLegacy.pop_back();

    std::vector<OggPage> outOfSequence = Paginate({IdPacket(), CommentPacket({frontComment})}, 1);
    outOfSequence[2].sequence = 7;
    std::vector<OggPage> notContinued = Paginate({IdPacket(), CommentPacket({frontComment})}, 1);
    notContinued[2].flags = 0;
    std::vector<OggPage> interleaved = Paginate({IdPacket(), CommentPacket({frontComment})}, 1);
    interleaved.insert(interleaved.begin() + 2, OggPage{0, 0x777, 0, {3}, {1, 2, 3}});
    Data lacingPast = Ogg({frontComment});
    lacingPast.pop_back();
    Data countHuge =
        OggFile(Paginate({IdPacket(), CommentPacket({frontComment}, false, 0xFFFFFFFF)}));
    Data commentHuge = IdPacket();
    Data lyingComment = CommentPacket({frontComment, "TITLE=x"});
    lyingComment[lyingComment.size() - 11] = 0xFF; // the second comment's length
    const std::vector<Case> cases = {
        {"Vorbis, one front cover", Ogg({"TITLE=x", frontComment}), ReaderEnd::Done, {{3, kFront}}},
        {"Opus, back then front, across pages of 3 segments",
         Ogg({BlockPictureComment(back), frontComment}, true, 3),
         ReaderEnd::Done,
         {{4, kBack}, {3, kFront}}},
        {"field names in any case",
         Ogg({BlockPictureComment(front, "metadata_block_Picture=")}),
         ReaderEnd::Done,
         {{3, kFront}}},
        {"COVERART before a block",
         Ogg({"COVERARTMIME=image/png", legacy, frontComment}),
         ReaderEnd::Done,
         {{kNoPictureType, kBack}, {3, kFront}}},
        {"a foreign character", Ogg({foreign}), ReaderEnd::Done, {}},
        {"a foreign character in the picture",
         Ogg({foreignInPicture, legacy}),
         ReaderEnd::Done,
         {{kNoPictureType, kBack}}},
        {"padding inside the text", Ogg({padInPicture}), ReaderEnd::Done, {}},
        {"a foreign character in the description",
         Ogg({foreignDescription, frontComment}),
         ReaderEnd::Done,
         {{3, kFront}}},
        {"bytes behind the picture in its block", Ogg({trailing}), ReaderEnd::Done, {{3, kFront}}},
        {"a foreign character behind the picture", Ogg({foreignTrailing}), ReaderEnd::Done, {}},
        {"three padding characters", Ogg({badPadding}), ReaderEnd::Done, {}},
        {"no padding", Ogg({unpadded, legacy}), ReaderEnd::Done, {{kNoPictureType, kBack}}},
        {"padding at a segment's end, text behind it",
         Ogg({title, padFirst, legacy}),
         ReaderEnd::Done,
         {{kNoPictureType, kBack}}},
        // Pages of one segment: the padding is a page's last byte.
        {"padding at a page's end, text on the next page",
         Ogg({title, padFirst, legacy}, false, 1),
         ReaderEnd::Done,
         {{kNoPictureType, kBack}}},
        {"a COVERART text one character short of whole quads",
         Ogg({shortLegacy}),
         ReaderEnd::Done,
         {}},
        {"a picture longer than its block",
         Ogg({BlockPictureComment(longer)}),
         ReaderEnd::Done,
         {}},
        {"no picture", Ogg({"TITLE=x"}, true), ReaderEnd::Done, {}},
        {"pages out of sequence", OggFile(outOfSequence), ReaderEnd::Malformed, {}},
        {"a continued page not marked so", OggFile(notContinued), ReaderEnd::Malformed, {}},
        {"another stream's page between", OggFile(interleaved), ReaderEnd::Done, {{3, kFront}}},
        {"lacing past the end", lacingPast, ReaderEnd::Cut, {}},
        {"a comment count near 2^32", countHuge, ReaderEnd::Malformed, {{3, kFront}}},
        {"a comment longer than the packet",
         OggFile(Paginate({IdPacket(), lyingComment})),
         ReaderEnd::Malformed,
         {{3, kFront}}},
        {"not Vorbis or Opus",
         OggFile(Paginate({Data(30, 'x'), CommentPacket({frontComment})})),
         ReaderEnd::NotThisFormat,
         {}},
        {"not Ogg", Data(64, 'O'), ReaderEnd::NotThisFormat, {}},
    };
    RunTable(cases, &ReadOggPictures);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectCopyChecksAgree(c.file);
    }
    (void)commentHuge;
    const Data file = Ogg({BlockPictureComment(back), legacy}, false, 2);
    RunCuts(file, &ReadOggPictures);
    for (std::size_t length = 0; length < file.size(); ++length) {
        SCOPED_TRACE(length);
        ExpectCopyChecksAgree(
            Data(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
    }
}

// Pages of two streams as ffmpeg muxes them, each stream's first page
// first: the first packets of both, then the rest of each in turn.
Data TwoStreams(const std::vector<OggPage>& first, const std::vector<OggPage>& second) {
    std::vector<OggPage> pages = {first[0], second[0]};
    for (std::size_t i = 1; i < std::max(first.size(), second.size()); ++i) {
        if (i < first.size())
            pages.push_back(first[i]);
        if (i < second.size())
            pages.push_back(second[i]);
    }
    return OggFile(pages);
}

Data Packet(std::string_view magic, std::size_t rest) {
    Data out;
    Put(out, magic);
    Put(out, Data(rest, 1));
    return out;
}

TEST(OggReader, OtherStreamsAndCodecs) {
    FlacPicture front{3, "image/jpeg", "", kFront};
    FlacPicture small{4, "image/png", "", PictureBytes(40, 6)};
    FlacPicture link{3, "-->", "", Data{'h', 't', 't', 'p', ':', '/', '/', 'x'}};
    const std::string frontComment = BlockPictureComment(front);
    const auto theora = Paginate({Packet("\x80theora", 35), Packet("\x81theora", 20)}, 255, 0x7E0);
    const auto vorbis = Paginate({IdPacket(), CommentPacket({frontComment})}, 255, 0x5E1);
    const auto vorbisSmallPages =
        Paginate({IdPacket(), CommentPacket({"TITLE=x", frontComment})}, 2, 0x5E1);
    Data speexComments = CommentPacket({"TITLE=x", frontComment});
    speexComments.erase(speexComments.begin(), speexComments.begin() + 7); // no magic
    const Data speex = OggFile(Paginate({Packet("Speex   1.2.1", 67), speexComments}));
    Data comment;
    PutLe(comment, 0, 4);
    PutLe(comment, 0, 4);
    const Data flacSmall = FlacBlock(6, PictureBlockBody(small), true);
    const Data flacFront = FlacBlock(6, PictureBlockBody(front));
    auto notStarting = theora;
    notStarting[1].flags = 0;
    const std::vector<Case> cases = {
        {"a Theora stream first, Vorbis second",
         TwoStreams(theora, vorbis),
         ReaderEnd::Done,
         {{3, kFront}}},
        {"a Theora stream first, Vorbis over small pages",
         TwoStreams(theora, vorbisSmallPages),
         ReaderEnd::Done,
         {{3, kFront}}},
        {"a Theora stream alone", OggFile(theora), ReaderEnd::NotThisFormat, {}},
        {"a Theora page, then one that starts no stream",
         OggFile({theora[0], vorbis[1]}),
         ReaderEnd::NotThisFormat,
         {}},
        {"Speex: the comment packet has no magic", speex, ReaderEnd::Done, {{3, kFront}}},
        {"a URL in METADATA_BLOCK_PICTURE",
         OggFile(Paginate({IdPacket(), CommentPacket({BlockPictureComment(link), frontComment})})),
         ReaderEnd::Done,
         {{3, kFront}}},
        {"Ogg FLAC: pictures as header packets",
         OggFlac({FlacBlock(4, comment), flacFront, flacSmall}),
         ReaderEnd::Done,
         {{3, kFront}, {4, small.data}}},
        {"Ogg FLAC: a picture across pages, then one on a page",
         OggFlac({flacFront, flacSmall}, 1),
         ReaderEnd::Done,
         {{3, kFront}, {4, small.data}}},
        {"Ogg FLAC: a URL is no picture",
         OggFlac({FlacBlock(6, PictureBlockBody(link)), flacSmall}),
         ReaderEnd::Done,
         {{4, small.data}}},
        {"Ogg FLAC: no block marked last, the audio behind",
         OggFlac({flacFront, Data{0xFF, 0xF8, 0xC9, 0x18, 0}}),
         ReaderEnd::Malformed,
         {{3, kFront}}},
        {"Ogg FLAC: a block header longer than its packet",
         OggFlac({Data{6, 0}, flacSmall}),
         ReaderEnd::Malformed,
         {}},
    };
    RunTable(cases, &ReadOggPictures);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectCopyChecksAgree(c.file);
    }
    RunCuts(TwoStreams(theora, vorbisSmallPages), &ReadOggPictures);
    RunCuts(OggFlac({FlacBlock(4, comment), flacFront, flacSmall}), &ReadOggPictures);
}

TEST(OggReader, CoverOverManyPages) {
    // Over 1 MB of picture: base64 across some 5,000 pages of 255 bytes.
    FlacPicture big{3, "image/png", "", PictureBytes(1100000, 9)};
    const Data file = Ogg({BlockPictureComment(big)}, true, 1);
    const Reading got = ReadFile(file, &ReadOggPictures);
    ASSERT_EQ(got.pictures.size(), 1u);
    EXPECT_EQ(got.pictures[0].bytes, big.data);
    EXPECT_EQ(got.items[0].storedLength, BlockPictureComment(big).size() - 23);
}

Data PictureBlock(const FlacPicture& picture, bool last = false) {
    return FlacBlock(6, PictureBlockBody(picture), last);
}

// What one page of one segment puts between a picture's bytes.
constexpr std::uint64_t kOneSegmentPage = 28;

// Ogg FLAC pictures across pages: a page holds at most 255 segments, so a
// cover over some 64 KB runs across pages, their headers in between.
TEST(OggReader, FlacPictureAcrossPages) {
    // One segment a page: every packet starts a page, and a picture behind
    // 46 bytes of block header and fields crosses a page every 255 bytes.
    const FlacPicture onePage{3, "image/jpeg", "", PictureBytes(200, 1)};
    const FlacPicture twoPages{4, "image/png", "", PictureBytes(300, 2)};
    const FlacPicture threePages{3, "image/jpeg", "", PictureBytes(500, 3)};
    const FlacPicture manyPages{0, "image/png", "", PictureBytes(5000, 4)};
    // Fields across a page, the picture whole on the next: its MIME type
    // has no one run of stored bytes.
    const FlacPicture fieldsAcross{3, "image/jpeg", std::string(250, 'd'), PictureBytes(100, 5)};
    const FlacPicture libogg{3, "image/jpeg", "", PictureBytes(70000, 6)};
    const FlacPicture link{3, "-->", "", Data(600, 'h')};
    FlacPicture longer = twoPages;
    longer.dataLength = 400;
    const Data longerBody = PictureBlockBody(longer);

    std::vector<OggPage> foreign = OggFlacPages({PictureBlock(twoPages, true)}, 1);
    foreign.insert(foreign.begin() + 2, OggPage{0, 0x777, 0, {3}, {1, 2, 3}});
    std::vector<OggPage> outOfSequence = OggFlacPages({PictureBlock(twoPages, true)}, 1);
    outOfSequence[2].sequence = 9;
    std::vector<OggPage> notContinued = OggFlacPages({PictureBlock(twoPages, true)}, 1);
    notContinued[2].flags = 0;

    struct Item {
        Picture picture;
        PictureCoding coding;
        std::uint64_t storedLength;
        bool mime;
    };
    struct AcrossCase {
        const char* name;
        Data file;
        ReaderEnd end;
        std::vector<Item> items;
    };
    constexpr auto kPlain = PictureCoding::Plain;
    constexpr auto kPacket = PictureCoding::OggPacket;
    const Item inTwo{{4, twoPages.data}, kPacket, 300 + kOneSegmentPage, true};
    const Item inThree{{3, threePages.data}, kPacket, 500 + 2 * kOneSegmentPage, true};
    const Item inMany{{0, manyPages.data}, kPacket, 5000 + 19 * kOneSegmentPage, true};
    const std::vector<AcrossCase> cases = {
        {"on one page",
         OggFlac({PictureBlock(onePage, true)}, 1),
         ReaderEnd::Done,
         {{{3, onePage.data}, kPlain, 200, true}}},
        {"across two pages", OggFlac({PictureBlock(twoPages, true)}, 1), ReaderEnd::Done, {inTwo}},
        {"across three pages",
         OggFlac({PictureBlock(threePages, true)}, 1),
         ReaderEnd::Done,
         {inThree}},
        {"across twenty pages",
         OggFlac({PictureBlock(manyPages, true)}, 1),
         ReaderEnd::Done,
         {inMany}},
        {"three of them back to back",
         OggFlac({PictureBlock(twoPages), PictureBlock(threePages), PictureBlock(manyPages, true)},
                 1),
         ReaderEnd::Done,
         {inTwo, inThree, inMany}},
        {"the fields across pages, the picture on one",
         OggFlac({PictureBlock(fieldsAcross, true)}, 1),
         ReaderEnd::Done,
         {{{3, fieldsAcross.data}, kPlain, 100, false}}},
        // The second page holds the packet's last 5,021 bytes: 20 segments.
        {"libogg's pages of 255 segments",
         OggFlac({PictureBlock(libogg, true)}),
         ReaderEnd::Done,
         {{{3, libogg.data}, kPacket, 70000 + 27 + 20, true}}},
        {"another stream's page between",
         OggFile(foreign),
         ReaderEnd::Done,
         {{{4, twoPages.data}, kPacket, 300 + kOneSegmentPage + 31, true}}},
        {"a URL across pages is no picture",
         OggFlac({PictureBlock(link), PictureBlock(onePage, true)}, 1),
         ReaderEnd::Done,
         {{{3, onePage.data}, kPlain, 200, true}}},
        {"a page of the picture out of sequence", OggFile(outOfSequence), ReaderEnd::Malformed, {}},
        {"a page of the picture not marked continued",
         OggFile(notContinued),
         ReaderEnd::Malformed,
         {}},
        {"a picture longer than its packet",
         OggFlac({FlacBlock(6, longerBody, true, longerBody.size() + 100)}, 1),
         ReaderEnd::Malformed,
         {}},
    };
    for (const AcrossCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading got = ReadFile(c.file, &ReadOggPictures);
        EXPECT_EQ(got.end, c.end);
        ASSERT_EQ(got.items.size(), c.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            SCOPED_TRACE(i);
            const PictureItem& item = got.items[i];
            EXPECT_EQ(got.pictures[i], c.items[i].picture);
            EXPECT_EQ(item.coding, c.items[i].coding);
            EXPECT_EQ(item.storedLength, c.items[i].storedLength);
            // The header runs from the block's first byte to the picture's.
            EXPECT_EQ(item.header.offset + item.header.size, item.offset);
            EXPECT_EQ(c.file[item.header.offset] & 0x7F, 6);
            EXPECT_EQ(item.mimeLength != 0, c.items[i].mime);
            if (item.mimeLength != 0) {
                const std::string mime(
                    c.file.begin() + static_cast<std::ptrdiff_t>(item.mimeOffset),
                    c.file.begin() +
                        static_cast<std::ptrdiff_t>(item.mimeOffset + item.mimeLength));
                EXPECT_EQ(mime, c.items[i].picture.type == 4 || c.items[i].picture.type == 0
                                    ? "image/png"
                                    : "image/jpeg");
            }
        }
        ExpectCopyChecksAgree(c.file);
    }
    RunCuts(OggFlac({PictureBlock(twoPages), PictureBlock(threePages), PictureBlock(manyPages),
                     PictureBlock(onePage, true)},
                    1),
            &ReadOggPictures);
}

// The items the walk that checks every text whole visits, over a file it walks to the end.
std::vector<PictureItem> WalkedItems(const Data& file) {
    ByteSource source = BufferSource(file);
    std::vector<PictureItem> items;
    EXPECT_EQ(ReadOggPictures(source, PictureWalk{&Collect, &items, {}, VisitNext::Every}),
              ReaderEnd::Done);
    return items;
}

// The item's stored bytes in `file` read in one piece and decoded in place,
// as a fetch from memory reads them; none where the file is too short.
std::optional<Data> OneRead(const Data& file, const PictureItem& item) {
    const auto span = StoredSpan(item);
    if (!span || item.offset + *span > file.size())
        return std::nullopt;
    Data stored(file.begin() + static_cast<std::ptrdiff_t>(item.offset),
                file.begin() + static_cast<std::ptrdiff_t>(item.offset + *span));
    const auto length = DecodeInPlace(item, stored);
    if (!length)
        return std::nullopt;
    stored.resize(*length);
    return stored;
}

// A picture across pages is copied from pages that still say what the walk
// read: a whole copy from anything else fails, never bytes of other pages.
// So does one read of its pages, but for the block in front, which the
// fetch compares before it.
TEST(OggReader, FlacPictureCopyFollowsThePages) {
    const FlacPicture before{4, "image/png", "", PictureBytes(300, 2)};
    const FlacPicture across{3, "image/jpeg", "", PictureBytes(5000, 4)};
    // Pages 1 and 2 hold the first block, 3 to 22 the second, one segment each.
    const std::vector<OggPage> pages =
        OggFlacPages({PictureBlock(before), PictureBlock(across, true)}, 1);
    const Data file = OggFile(pages);
    const std::vector<PictureItem> items = WalkedItems(file);
    ASSERT_EQ(items.size(), 2u);
    const PictureItem item = items[1];
    ASSERT_EQ(item.coding, PictureCoding::OggPacket);

    const auto changed = [&](auto change) {
        std::vector<OggPage> copy = pages;
        change(copy);
        return OggFile(copy);
    };
    Data cut = file;
    cut.resize(static_cast<std::size_t>(item.offset + item.storedLength - 1));
    struct CopyCase {
        const char* name;
        Data file;
        bool whole;
        bool prefix; // the first 12 bytes, which name the picture's format
        bool oneRead;
    };
    const std::vector<CopyCase> cases = {
        {"as written", file, true, true, true},
        {"a page of the picture out of sequence",
         changed([](std::vector<OggPage>& p) { p[10].sequence = 99; }), false, true, false},
        {"a page of the picture not marked continued",
         changed([](std::vector<OggPage>& p) { p[10].flags = 0; }), false, true, false},
        {"a page of the picture ending its packet",
         changed([](std::vector<OggPage>& p) { p[10].lacing[0] = 200; }), false, true, false},
        {"a page of the picture not a page",
         changed([](std::vector<OggPage>& p) { p[10].serial = 0; }), false, true, false},
        {"another stream's page inside the picture", changed([](std::vector<OggPage>& p) {
             p.insert(p.begin() + 10, OggPage{0, 0x777, 0, {3}, {1, 2, 3}});
         }),
         false, true, false},
        {"the picture's length one more", changed([](std::vector<OggPage>& p) { ++p[3].body[45]; }),
         false, false, true},
        {"the block no longer a picture",
         changed([](std::vector<OggPage>& p) { p[3].body[0] = 2; }), false, false, true},
        {"the pages in front one byte longer", changed([](std::vector<OggPage>& p) {
             ++p[2].lacing[0];
             p[2].body.push_back(0);
         }),
         false, false, false},
        {"cut inside the picture", cut, false, true, false},
        {"not Ogg any more", Data(file.size(), 0), false, false, false},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool onDemand : {false, true}) {
            SCOPED_TRACE(onDemand ? "read on demand" : "in memory");
            std::vector<std::uint8_t> scratch(kMaxSlice + 5);
            ByteSource source = onDemand ? ReaderSource(c.file.size(), scratch, {&ReadMemory},
                                                        const_cast<Data*>(&c.file), 7)
                                         : BufferSource(c.file);
            Data whole(across.data.size());
            EXPECT_EQ(CopyOggPacket(source, item, whole), c.whole);
            if (c.whole) {
                EXPECT_EQ(whole, across.data);
            }
            Data prefix(12);
            EXPECT_EQ(CopyOggPacket(source, item, prefix), c.prefix);
            if (c.prefix) {
                EXPECT_EQ(prefix, Data(across.data.begin(), across.data.begin() + 12));
            }
        }
        const auto oneRead = OneRead(c.file, item);
        EXPECT_EQ(oneRead.has_value(), c.oneRead);
        if (oneRead) {
            EXPECT_EQ(*oneRead, across.data);
        }
    }
}

// A METADATA_BLOCK_PICTURE or COVERART text across pages, read in one piece
// and decoded in place, is the walk's picture while its pages and text say
// what the walk read, and none otherwise.
TEST(OggReader, Base64AcrossPagesInOneRead) {
    const FlacPicture cover{3, "image/jpeg", "front", PictureBytes(3000, 7)};
    const Data bare = PictureBytes(1000, 8);
    // Two segments a page: the texts cross a page every 510 bytes.
    const std::vector<OggPage> pages = Paginate(
        {IdPacket(), CommentPacket({BlockPictureComment(cover), "COVERART=" + Base64(bare)})}, 2);
    const Data file = OggFile(pages);
    const std::vector<PictureItem> items = WalkedItems(file);
    ASSERT_EQ(items.size(), 2u);
    const Data* const expected[] = {&cover.data, &bare};
    const auto changed = [&](std::size_t item, auto change) {
        // `at`: the header of the page after the one the item's text starts on.
        Data copy = file;
        change(copy, static_cast<std::size_t>(items[item].offset + items[item].pages.firstBody));
        return copy;
    };
    // The layout of a page header (RFC 3533 section 6) from its first byte.
    constexpr std::size_t kFlags = 5, kSequence = 18, kFirstLacing = 27;
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "METADATA_BLOCK_PICTURE" : "COVERART");
        ASSERT_EQ(items[i].coding, PictureCoding::OggBase64);
        struct Case {
            const char* name;
            Data file;
            bool decodes;
        };
        const std::vector<Case> cases = {
            {"as written", file, true},
            {"the next page out of sequence",
             changed(i, [](Data& f, std::size_t at) { ++f[at + kSequence]; }), false},
            {"the next page not marked continued",
             changed(i, [](Data& f, std::size_t at) { f[at + kFlags] = 0; }), false},
            {"the next page ending the packet early",
             changed(i, [](Data& f, std::size_t at) { f[at + kFirstLacing] = 100; }), false},
            {"the next page not a page", changed(i, [](Data& f, std::size_t at) { f[at] = 'X'; }),
             false},
            {"a character of the next page not base64",
             changed(i, [](Data& f, std::size_t at) { f[at + kFirstLacing + 2 + 10] = '!'; }),
             false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto oneRead = OneRead(c.file, items[i]);
            ASSERT_EQ(oneRead.has_value(), c.decodes);
            if (oneRead) {
                EXPECT_EQ(*oneRead, *expected[i]);
            }
        }
    }
    // The walk that leaves the text to the copy gives no pages to read by.
    std::vector<PictureItem> onCopy;
    ByteSource again = BufferSource(file);
    ReadOggPicturesCheckedOnCopy(again, PictureWalk{&Collect, &onCopy, {}, VisitNext::Every});
    ASSERT_EQ(onCopy.size(), 2u);
    EXPECT_FALSE(StoredSpan(onCopy[0]));
}

struct SearchedCover {
    CoverStatus status = CoverStatus::NoPicture;
    PictureCoding coding = PictureCoding::Plain;
    Data copied;
    Data fetched;
    std::string extension;
    bool operator==(const SearchedCover&) const = default;
};

bool GiveBlock(void* user, std::int32_t length, std::span<std::uint8_t>& into) {
    Data& block = *static_cast<Data*>(user);
    block.assign(static_cast<std::size_t>(length), 0);
    into = block;
    return true;
}

// Behind an ID3v2 tag, the stream's items are moved to the file's offsets
// and back for the copy: the block's header with them.
TEST(OggReader, FlacPictureAcrossPagesThroughTheCoverSearch) {
    const FlacPicture across{3, "image/png", "", PictureBytes(3000, 7)};
    Data file = Id3Tag(3, {{3, kBack}});
    Put(file, OggFlac({PictureBlock(across, true)}, 1));
    const CoverOptions options{{}, true};
    const SearchedCover got = BothReadings(file, [&](ByteSource& source) {
        SearchedCover out;
        const CoverLocation where = FindCover(source, options);
        out.status = where.status;
        if (where.status != CoverStatus::Found)
            return out;
        out.coding = where.cover.item.coding;
        out.copied.resize(static_cast<std::size_t>(where.length));
        EXPECT_TRUE(CopyFoundPicture(source, where.cover, out.copied));
        EXPECT_EQ(FetchCover(source, options, {&GiveBlock, &out.fetched}), FetchEnd::Copied);
        char extension[8];
        NamePictureExtension(source, where.cover, extension);
        out.extension = extension;
        return out;
    });
    EXPECT_EQ(got.status, CoverStatus::Found);
    EXPECT_EQ(got.coding, PictureCoding::OggPacket);
    EXPECT_EQ(got.copied, across.data);
    EXPECT_EQ(got.fetched, across.data);
    // The picture's bytes name no format: its block's MIME type does.
    EXPECT_EQ(got.extension, "png");
}

TEST(OggReader, FlacCoverOverManyPages) {
    // Over 1 MB, as flac --ogg lays it: 17 pages of 255 segments.
    const FlacPicture big{3, "image/png", "", PictureBytes(1100000, 9)};
    const Reading got = ReadFile(OggFlac({PictureBlock(big, true)}), &ReadOggPictures);
    EXPECT_EQ(got.end, ReaderEnd::Done);
    ASSERT_EQ(got.pictures.size(), 1u);
    EXPECT_EQ(got.pictures[0].bytes, big.data);
    EXPECT_EQ(got.items[0].coding, PictureCoding::OggPacket);
}

// A copy of a picture's first bytes, as its extension is named by, decodes
// those alone: the rest of the text is the whole copy's to check. Only a
// direct call makes one of an item whose text turns foreign behind them.
TEST(OggReader, ACopyOfTheFirstBytesChecksNoFurther) {
    FlacPicture front{3, "image/jpeg", "", kFront};
    Data trailed = PictureBlockBody(front);
    Put(trailed, Data(6, 0x11));
    std::string foreignTrailing = "METADATA_BLOCK_PICTURE=" + Base64(trailed);
    foreignTrailing[foreignTrailing.size() - 3] = '*';
    const Data file = Ogg({foreignTrailing}, false, 1);
    ByteSource source = BufferSource(file);
    std::vector<PictureItem> items;
    ReadOggPicturesCheckedOnCopy(source, PictureWalk{&Collect, &items, {}, VisitNext::Every});
    ASSERT_EQ(items.size(), 1u);
    Data head(16);
    ASSERT_TRUE(CopyOggBase64(source, items[0], head));
    EXPECT_EQ(head, Data(kFront.begin(), kFront.begin() + 16));
    Data whole(static_cast<std::size_t>(items[0].length));
    EXPECT_FALSE(CopyOggBase64(source, items[0], whole));
}

} // namespace

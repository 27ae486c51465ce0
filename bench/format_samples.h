// Files of the other formats for the benchmarks, laid out as their common
// writers lay them out, each with a front cover: the metadata where the
// format puts it (in front of the audio, or behind it), audio up to the
// wanted size, the byte ranges a reader of the cover needs, which the floor
// reads, and where among them the cover's stored bytes lie.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/sample_files.h"
#include "tests/formats/container_builder.h"

// Bytes at an offset of the file; what lies between pieces is audio.
struct SamplePiece {
    std::uint64_t offset = 0;
    ByteString bytes;
};

struct SampleRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct FormatSample {
    const char* format = ""; // in the case names
    const wchar_t* extension = L"";
    std::uint64_t size = 0;
    std::vector<SamplePiece> pieces; // by offset
    std::vector<SampleRange> needed; // by offset, apart
    // The cover's stored bytes, in one of `needed`: what a fetch that knows
    // where they lie reads, and a listing need not.
    SampleRange picture;
    std::uint64_t pictureLength = 0; // decoded; less than stored for base64
};

namespace format_samples {

// The front cover as a FLAC picture block holds it, in FLAC and in Ogg's
// METADATA_BLOCK_PICTURE.
inline FlacPicture FrontCover(const ByteString& cover) {
    FlacPicture picture;
    picture.data = cover;
    picture.width = picture.height = 600;
    return picture;
}

// An ID3v2.3 tag as sample_files.h makes it for the MP3 cases.
inline SampleTag UsualTag() {
    return MakeTag(40, 500 * kKiB, 4 * kKiB);
}

} // namespace format_samples

// FLAC: STREAMINFO, a Vorbis comment, the picture, padding; the audio after.
inline FormatSample FlacSample(std::uint64_t size, const ByteString& cover) {
    ByteString head;
    Put(head, "fLaC");
    Put(head, FlacBlock(0, ByteString(34, 0x11)));
    Put(head, FlacBlock(4, VorbisComments({"TITLE=Song!"})));
    Put(head, FlacBlock(6, PictureBlockBody(format_samples::FrontCover(cover))));
    const std::uint64_t coverEnd = head.size();
    Put(head, FlacBlock(1, ByteString(4 * kKiB, 0), true));
    return {"flac",      L".flac",        size,
            {{0, head}}, {{0, coverEnd}}, {coverEnd - cover.size(), cover.size()},
            cover.size()};
}

// An Ogg file of `pages` whose packet `packet` holds the picture, `stored`
// bytes of it (base64 or as it stands) ending `behind` bytes before the
// packet's end: its pages, then the last page, flagged as the stream's end,
// where players read the length from and the reader never goes. The stored
// bytes run across pages of 65,025 bytes of packet behind 282 of header
// each: about so many bytes stored.
inline FormatSample OggPictureSample(const char* format, const wchar_t* extension,
                                     std::uint64_t size, const std::vector<OggPage>& pages,
                                     std::size_t packet, std::uint64_t pictureLength,
                                     std::uint64_t stored, std::uint64_t behind) {
    const ByteString last = PageBytes({4, pages[0].serial, 1000, {100}, ByteString(100, 0x42)});
    const std::uint64_t packetEnd = PacketEnds(pages).at(packet);
    const std::uint64_t withHeaders = stored + (stored / 65025 + 1) * 282;
    return {format,
            extension,
            size,
            {{0, OggFile(pages)}, {size - last.size(), last}},
            {{0, packetEnd}},
            {packetEnd - behind - withHeaders, withHeaders},
            pictureLength};
}

// Ogg Vorbis: the identification header alone on the first page, the comment
// packet with the picture in base64 across the pages after it, the setup
// header; then the audio.
inline FormatSample OggSample(std::uint64_t size, const ByteString& cover) {
    ByteString comment =
        CommentPacket({"TITLE=Song!", BlockPictureComment(format_samples::FrontCover(cover))});
    comment.push_back(1); // framing bit
    ByteString setup;
    Put(setup, "\x05vorbis");
    setup.resize(3000, 0x42);
    return OggPictureSample("ogg", L".ogg", size, Paginate({IdPacket(), comment, setup}), 1,
                            cover.size(), (cover.size() + 2) / 3 * 4, 1);
}

// Speex as speexenc writes it: the 80-byte header packet, then the comment
// packet, which has no magic and no framing bit (Speex manual, section 7.3),
// holding the picture as Vorbis does.
inline FormatSample SpeexSample(std::uint64_t size, const ByteString& cover) {
    ByteString id;
    Put(id, "Speex   1.2.1");
    id.resize(80, 0);
    const ByteString comment =
        VorbisComments({"TITLE=Song!", BlockPictureComment(format_samples::FrontCover(cover))});
    return OggPictureSample("spx", L".spx", size, Paginate({id, comment}), 1, cover.size(),
                            (cover.size() + 2) / 3 * 4, 0);
}

// Ogg FLAC as `flac --ogg --picture` writes it: the mapping's first packet
// with STREAMINFO, then each metadata block a packet of its own, the
// PICTURE block's bytes across pages as they are.
inline FormatSample OggFlacSample(std::uint64_t size, const ByteString& cover) {
    ByteString first;
    Put(first, ByteString{0x7F, 'F', 'L', 'A', 'C', 1, 0});
    PutBe(first, 2, 2); // header packets that follow
    Put(first, "fLaC");
    Put(first, FlacBlock(0, ByteString(34, 0x11)));
    const ByteString comment = FlacBlock(4, VorbisComments({"TITLE=Song!"}));
    const ByteString picture =
        FlacBlock(6, PictureBlockBody(format_samples::FrontCover(cover)), true);
    return OggPictureSample("oga", L".oga", size, Paginate({first, comment, picture}), 2,
                            cover.size(), cover.size(), 0);
}

// M4A as ffmpeg writes it by default: ftyp, the audio in mdat, then moov
// with udta/meta/ilst/covr. mdat takes a 64-bit size where it needs one.
inline FormatSample Mp4Sample(std::uint64_t size, const ByteString& cover) {
    using namespace boxes;
    ByteString head = Atom("ftyp", Cat({Text("M4A "), Be(512, 4), Text("M4A isomiso2")}));
    const ByteString name = Atom("data", Cat({Be(1, 4), Be(0, 4), Text("Song")})); // UTF-8
    const ByteString moov = Atom(
        "moov",
        Cat({Atom("mvhd", ByteString(100, 0)),
             Atom("udta", Meta(Cat({Atom("\xA9nam", name), Atom("covr", CoverData(cover))})))}));
    const std::uint64_t mdatAt = head.size();
    const std::uint64_t moovAt = size - moov.size();
    const std::uint64_t mdatSize = moovAt - mdatAt;
    if (mdatSize > 0xFFFFFFFFu)
        Put(head, Cat({Be(1, 4), Text("mdat"), Be(mdatSize, 8)}));
    else
        Put(head, Cat({Be(mdatSize, 4), Text("mdat")}));
    // covr is ilst's last item, and each atom above it its parent's last
    // child: the cover ends with moov.
    return {"m4a",
            L".m4a",
            size,
            {{0, head}, {moovAt, moov}},
            {{0, head.size()}, {moovAt, moov.size()}},
            {size - cover.size(), cover.size()},
            cover.size()};
}

// WMA as mutagen writes a picture over 64 KB: the header object with the
// file properties, the extended content description and the header
// extension, whose metadata library holds WM/Picture; then the data object.
inline FormatSample AsfSample(std::uint64_t size, const ByteString& cover) {
    using namespace boxes;
    ByteString head = AsfHeader(
        {Object(kPropertiesGuid, ByteString(80, 0)),
         Extended({Attribute("WM/AlbumTitle", 0, Utf16("Album"))}),
         Extension({Records(kLibraryGuid, {Record("WM/Picture", 1, WmPicture(3, cover))})})});
    // The picture is the last record of the library, the last object of the
    // extension, the header's last object: it ends with the header.
    const std::uint64_t coverEnd = head.size();
    // The data object: its header, then the audio packets to the file's end.
    Put(head, Cat({Guid(kDataGuid), Le(size - head.size(), 8), ByteString(26, 0)}));
    return {"wma",       L".wma",         size,
            {{0, head}}, {{0, coverEnd}}, {coverEnd - cover.size(), cover.size()},
            cover.size()};
}

// WAV and AIFF as kid3-cli and ffmpeg write them: the format chunk, the audio
// chunk, then the ID3v2 tag in an "id3 " ("ID3 ") chunk. Their sizes are
// 32 bits wide, so the largest file is just under 4 GiB.
inline FormatSample IffSample(bool aiff, std::uint64_t size) {
    auto put = [aiff](ByteString& out, std::uint64_t value) {
        aiff ? PutBe(out, value, 4) : PutLe(out, value, 4);
    };
    const SampleTag tag = format_samples::UsualTag();
    const ByteString tagChunk = boxes::Chunk(aiff ? "ID3 " : "id3 ", tag.bytes, aiff);
    size = std::min<std::uint64_t>(size, 0xFFFFFFFEu) & ~std::uint64_t{1};
    const std::uint64_t tagAt = size - tagChunk.size();
    ByteString head;
    Put(head, aiff ? "FORM" : "RIFF");
    put(head, size - 8);
    Put(head, aiff ? "AIFF" : "WAVE");
    if (aiff) {
        Put(head, "COMM");
        put(head, 18);
        PutBe(head, 2, 2);
        PutBe(head, (tagAt - 54) / 4, 4);
        PutBe(head, 16, 2);
        const std::uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44}; // 44100 as an 80-bit float
        head.insert(head.end(), rate, rate + 10);
        Put(head, "SSND");
        put(head, tagAt - 46);
        PutBe(head, 0, 8);
    } else {
        Put(head, "fmt ");
        put(head, 16);
        PutLe(head, 1, 2);
        PutLe(head, 2, 2);
        PutLe(head, 44100, 4);
        PutLe(head, 44100 * 4, 4);
        PutLe(head, 4, 2);
        PutLe(head, 16, 2);
        Put(head, "data");
        put(head, tagAt - 44);
    }
    return {aiff ? "aiff" : "wav",
            aiff ? L".aiff" : L".wav",
            size,
            {{0, head}, {tagAt, tagChunk}},
            {{0, head.size()}, {tagAt, 8 + tag.pictureEnd}},
            {tagAt + 8 + tag.pictureOffset, tag.pictureLength},
            tag.pictureLength};
}

// DSF: the DSD chunk, whose metadata pointer names the ID3v2 tag behind the
// audio; the format chunk and the data chunk's header.
inline FormatSample DsfSample(std::uint64_t size) {
    const SampleTag tag = format_samples::UsualTag();
    const std::uint64_t tagAt = size - tag.bytes.size();
    ByteString head;
    Put(head, "DSD ");
    PutLe(head, 28, 8);
    PutLe(head, size, 8);
    PutLe(head, tagAt, 8);
    Put(head, "fmt ");
    PutLe(head, 52, 8);
    for (const std::uint32_t field : {1u, 0u, 2u, 2u, 2822400u, 1u})
        PutLe(head, field, 4);
    PutLe(head, (tagAt - 92) * 4, 8);
    PutLe(head, 4096, 4);
    PutLe(head, 0, 4);
    Put(head, "data");
    PutLe(head, tagAt - 80, 8);
    return {"dsf",
            L".dsf",
            size,
            {{0, head}, {tagAt, tag.bytes}},
            {{0, 28}, {tagAt, tag.pictureEnd}},
            {tagAt + tag.pictureOffset, tag.pictureLength},
            tag.pictureLength};
}

// DSDIFF as mutagen tags it: the form chunk, FVER, PROP and the DSD chunk's
// header, the sound data, then an "ID3 " chunk; sizes 64-bit big-endian, a
// chunk of odd size padded.
inline FormatSample DsdiffSample(std::uint64_t size) {
    using boxes::Be;
    using boxes::Cat;
    using boxes::Text;
    const auto chunk = [](const std::string& id, const ByteString& data) {
        ByteString out = Cat({Text(id), Be(data.size(), 8), data});
        if (data.size() % 2 != 0)
            out.push_back(0);
        return out;
    };
    const SampleTag tag = format_samples::UsualTag();
    const ByteString tagChunk = chunk("ID3 ", tag.bytes);
    const std::uint64_t tagAt = size - tagChunk.size();
    const ByteString sound =
        Cat({Text("SND "), chunk("FS  ", Be(2822400, 4)),
             chunk("CHNL", Cat({Be(2, 2), Text("SLFTSRGT")})),
             chunk("CMPR", Cat({Text("DSD "), Be(14, 1), Text("not compressed"), Be(0, 1)}))});
    ByteString head = Cat({Text("FRM8"), Be(size - 12, 8), Text("DSD "),
                           chunk("FVER", Be(0x01050000, 4)), chunk("PROP", sound), Text("DSD ")});
    PutBe(head, tagAt - head.size() - 8, 8);
    return {"dff",
            L".dff",
            size,
            {{0, head}, {tagAt, tagChunk}},
            {{0, head.size()}, {tagAt, 12 + tag.pictureEnd}},
            {tagAt + 12 + tag.pictureOffset, tag.pictureLength},
            tag.pictureLength};
}

// A stream of the APEv2 family: `head`, audio, then an APEv2 tag with a
// header and a footer whose last item is Cover Art (Front): a file name, a
// zero byte, the picture.
inline FormatSample ApeTagSample(const char* format, const wchar_t* extension,
                                 const ByteString& head, std::uint64_t size,
                                 const ByteString& cover) {
    const ByteString tag = ApeTag(
        {ApeItem("Title", ByteString{'S', 'o', 'n', 'g'}, 0), ApeCover("Front", cover)}, true);
    const std::uint64_t tagAt = size - tag.size();
    return {format,
            extension,
            size,
            {{0, head}, {tagAt, tag}},
            {{0, head.size()}, {tagAt + 32, tag.size() - 32}},
            // the footer follows the cover
            {size - 32 - cover.size(), cover.size()},
            cover.size()};
}

// WavPack: its first block's header, audio blocks, the tag.
inline FormatSample WavPackSample(std::uint64_t size, const ByteString& cover) {
    ByteString head;
    Put(head, "wvpk");
    PutLe(head, 24, 4);
    PutLe(head, 0x410, 2);
    head.resize(32, 0);
    return ApeTagSample("wv", L".wv", head, size, cover);
}

// Monkey's Audio 3.99: the descriptor and header, audio frames, the tag.
inline FormatSample MonkeysAudioSample(std::uint64_t size, const ByteString& cover) {
    ByteString head;
    Put(head, "MAC ");
    PutLe(head, 3990, 2);
    PutLe(head, 0, 2);
    PutLe(head, 52, 4); // the descriptor's bytes
    PutLe(head, 24, 4); // the header's
    head.resize(52, 0);
    PutLe(head, 2000, 2); // compression level
    PutLe(head, 0, 2);
    PutLe(head, 73728 * 4, 4);
    head.resize(76, 0);
    return ApeTagSample("ape", L".ape", head, size, cover);
}

// Musepack SV8, TAK, OptimFROG and TrueAudio: each stream's first header,
// audio, then the APEv2 tag the same walk reads.
inline FormatSample MusepackSample(std::uint64_t size, const ByteString& cover) {
    ByteString head;
    Put(head, "MPCKSH");
    head.resize(64, 0);
    return ApeTagSample("mpc", L".mpc", head, size, cover);
}

inline FormatSample TakSample(std::uint64_t size, const ByteString& cover) {
    ByteString head;
    Put(head, "tBaK");
    head.resize(64, 0);
    return ApeTagSample("tak", L".tak", head, size, cover);
}

inline FormatSample OptimFrogSample(std::uint64_t size, const ByteString& cover) {
    ByteString head;
    Put(head, "OFR ");
    PutLe(head, 15, 4);
    head.resize(64, 0);
    return ApeTagSample("ofr", L".ofr", head, size, cover);
}

inline FormatSample TrueAudioSample(std::uint64_t size, const ByteString& cover) {
    ByteString head;
    Put(head, "TTA1");
    PutLe(head, 1, 2);
    PutLe(head, 2, 2);
    PutLe(head, 16, 2);
    PutLe(head, 44100, 4);
    head.resize(22, 0);
    return ApeTagSample("tta", L".tta", head, size, cover);
}

// Raw AAC as taggers leave it: the usual ID3v2 tag, then ADTS frames, whose
// first header is what tells the stream from an MP3's.
inline FormatSample AacSample(std::uint64_t size) {
    const SampleTag tag = format_samples::UsualTag();
    const std::uint64_t streamAt = tag.bytes.size();
    const ByteString adts = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC};
    return {"aac",
            L".aac",
            size,
            {{0, tag.bytes}, {streamAt, adts}},
            {{0, tag.pictureEnd}, {streamAt, adts.size()}},
            {tag.pictureOffset, tag.pictureLength},
            tag.pictureLength};
}

// Matroska as mkvmerge lays out a long video with a cover: the EBML head, a
// Segment whose SeekHead points at the Attachments, the Clusters (one here,
// of known size, its frames never read), then the Attachments at the end.
// Every size takes 8 bytes (RFC 8794 section 6.2), as mkvmerge writes them.
inline FormatSample MatroskaSample(std::uint64_t size, const ByteString& cover) {
    const auto element = [](std::initializer_list<std::uint8_t> id, const ByteString& data) {
        ByteString out(id);
        out.push_back(0x01);
        PutBe(out, data.size(), 7);
        Put(out, data);
        return out;
    };
    const auto text = [](const std::string& t) { return ByteString(t.begin(), t.end()); };
    const ByteString ebml =
        element({0x1A, 0x45, 0xDF, 0xA3}, element({0x42, 0x82}, text("matroska")));
    const ByteString file =
        element({0x61, 0xA7}, boxes::Cat({element({0x46, 0x6E}, text("cover.jpg")),
                                          element({0x46, 0x60}, text("image/jpeg")),
                                          element({0x46, 0x5C}, cover)}));
    const ByteString attachments = element({0x19, 0x41, 0xA4, 0x69}, file);
    const std::uint64_t segmentData = ebml.size() + 12;
    const std::uint64_t attachmentsAt = size - attachments.size();
    ByteString position;
    PutBe(position, attachmentsAt - segmentData, 8);
    const ByteString seekHead =
        element({0x11, 0x4D, 0x9B, 0x74},
                element({0x4D, 0xBB}, boxes::Cat({element({0x53, 0xAB}, {0x19, 0x41, 0xA4, 0x69}),
                                                  element({0x53, 0xAC}, position)})));
    ByteString head = ebml;
    Put(head, ByteString{0x18, 0x53, 0x80, 0x67, 0x01});
    PutBe(head, size - segmentData, 7);
    Put(head, seekHead);
    Put(head, ByteString{0x1F, 0x43, 0xB6, 0x75, 0x01});
    PutBe(head, attachmentsAt - head.size() - 8, 7);
    return {"mka",
            L".mka",
            size,
            {{0, head}, {attachmentsAt, attachments}},
            {{0, segmentData + seekHead.size()}, {attachmentsAt, attachments.size()}},
            {size - cover.size(), cover.size()},
            cover.size()};
}

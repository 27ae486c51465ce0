#include "formats/container_table.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "formats/ape_reader.h"
#include "formats/asf_reader.h"
#include "formats/dsdiff_reader.h"
#include "formats/dsf_reader.h"
#include "formats/flac_reader.h"
#include "formats/held_tag.h"
#include "formats/matroska_reader.h"
#include "formats/mp4_reader.h"
#include "formats/ogg_reader.h"
#include "formats/riff_reader.h"
#include "id3/picture_locator.h"

namespace {

bool StartsWith(Bytes head, std::uint64_t at, const char* magic, std::size_t length) {
    const auto field = SliceAt(head, at, length);
    return field && std::memcmp(field->data(), magic, length) == 0;
}

bool IsId3(Bytes head) {
    return IsTagHeader(head);
}

bool IsFlac(Bytes head) {
    return StartsWith(head, 0, "fLaC", 4);
}

// RFC 3533 section 6: a page header is 27 bytes and its segment table; the
// first page of a stream holds its first packet alone (Vorbis I section
// 4.2.1, RFC 7845 section 3), so the packet's first bytes follow the table.
// Where the first packet of an Ogg file's first page begins; none when the
// head is no Ogg page of version 0.
std::optional<std::uint64_t> OggFirstPacket(Bytes head) {
    constexpr std::uint64_t kSegmentCountAt = 26;
    constexpr std::uint8_t kVersion = 0;
    const auto version = ByteAt(head, 4);
    const auto segments = ByteAt(head, kSegmentCountAt);
    if (!StartsWith(head, 0, "OggS", 4) || !version || *version != kVersion || !segments)
        return std::nullopt;
    return kSegmentCountAt + 1 + *segments;
}

// Vorbis, Opus or Ogg FLAC (its mapping's "\x7FFLAC" packet), or a Theora
// stream first, as ffmpeg muxes video ahead of the sound: the reader looks
// for the sound's stream among the pages that start streams.
bool IsOgg(Bytes head) {
    const auto packet = OggFirstPacket(head);
    return packet && (StartsWith(head, *packet, "\x01vorbis", 7) ||
                      StartsWith(head, *packet, "OpusHead", 8) ||
                      StartsWith(head, *packet,
                                 "\x7F"
                                 "FLAC",
                                 5) ||
                      StartsWith(head, *packet, "\x80theora", 7));
}

// Speex in Ogg: its header packet begins "Speex   " (Speex manual, section
// 7.3).
bool IsSpeex(Bytes head) {
    const auto packet = OggFirstPacket(head);
    return packet && StartsWith(head, *packet, "Speex   ", 8);
}

// ISO/IEC 14496-12 section 4.3: the file type box comes first; mutagen reads
// every top-level atom, so free space in front of it (free, skip, wide, as
// some editors leave) is stepped over, a few atoms at most.
bool IsMp4(Bytes head) {
    std::uint64_t at = 0;
    for (int atoms = 0; atoms <= 7; ++atoms) {
        if (StartsWith(head, at + 4, "ftyp", 4))
            return true;
        const auto size = ReadBigEndian(head, at, 4);
        if (!size || *size < 8 ||
            !(StartsWith(head, at + 4, "free", 4) || StartsWith(head, at + 4, "skip", 4) ||
              StartsWith(head, at + 4, "wide", 4)))
            return false;
        at += *size;
    }
    return false;
}

bool IsDsdiff(Bytes head) {
    return StartsWith(head, 0, "FRM8", 4) && StartsWith(head, 12, "DSD ", 4);
}

// The ASF header object's GUID, 75B22630-668E-11CF-A6D9-00AA0062CE6C, as
// stored (ASF 1.20 section 3.1: the first three fields little-endian).
bool IsAsf(Bytes head) {
    return StartsWith(head, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",
                      16);
}

bool IsWave(Bytes head) {
    return StartsWith(head, 0, "RIFF", 4) && StartsWith(head, 8, "WAVE", 4);
}

bool IsAiff(Bytes head) {
    return StartsWith(head, 0, "FORM", 4) &&
           (StartsWith(head, 8, "AIFF", 4) || StartsWith(head, 8, "AIFC", 4));
}

bool IsDsf(Bytes head) {
    return StartsWith(head, 0, "DSD ", 4);
}

bool IsWavPack(Bytes head) {
    return StartsWith(head, 0, "wvpk", 4);
}

// RFC 8794 section 8.1: an EBML document begins with the EBML element's ID;
// the reader checks its DocType.
bool IsMatroska(Bytes head) {
    return StartsWith(head, 0, "\x1A\x45\xDF\xA3", 4);
}

bool IsMonkeysAudio(Bytes head) {
    return StartsWith(head, 0, "MAC ", 4);
}

// SV8 streams begin "MPCK", SV7 ones "MP+" (mutagen, musepack.py).
bool IsMusepack(Bytes head) {
    return StartsWith(head, 0, "MPCK", 4) || StartsWith(head, 0, "MP+", 3);
}

bool IsTak(Bytes head) {
    return StartsWith(head, 0, "tBaK", 4);
}

bool IsOptimFrog(Bytes head) {
    return StartsWith(head, 0, "OFR ", 4);
}

bool IsTrueAudio(Bytes head) {
    return StartsWith(head, 0, "TTA1", 4);
}

// ISO/IEC 13818-7 section 6.2: an ADTS frame begins with the 12-bit sync
// 0xFFF, the MPEG version bit, then layer 00, which tells it from an MPEG
// audio frame (layers 1 to 3 are 11, 10 and 01).
bool IsAdts(Bytes head) {
    const auto first = ByteAt(head, 0);
    const auto second = ByteAt(head, 1);
    return first && second && *first == 0xFF && (*second & 0xF6) == 0xF0;
}

// A raw AAC stream holds no pictures of its own: only the tag in front of it.
ReaderEnd ReadNoPictures(ByteSource&, const PictureWalk&) {
    return ReaderEnd::Done;
}

constexpr PluginPair kMp3Pairs[] = {{"*.mp3", "MPEG-1 Audio Layer-3"}};
constexpr PluginPair kFlacPairs[] = {{"*.flac", "FLAC"}};
constexpr PluginPair kOggPairs[] = {{"*.ogg;*.oga", "Ogg Vorbis"}, {"*.opus", "Opus"}};
// No .mp4 or .asf: viewers hand those to their own video player.
constexpr PluginPair kMp4Pairs[] = {{"*.m4a;*.m4b", "MPEG-4 Audio"}};
constexpr PluginPair kAsfPairs[] = {{"*.wma", "Windows Media Audio"}};
constexpr PluginPair kWavePairs[] = {{"*.wav", "WAVE"}};
constexpr PluginPair kAiffPairs[] = {{"*.aif;*.aiff;*.aifc", "AIFF"}};
constexpr PluginPair kDsfPairs[] = {{"*.dsf", "DSD Stream File"}};
constexpr PluginPair kWavPackPairs[] = {{"*.wv", "WavPack"}};
// No .mkv or .webm: viewers hand video to their own players; IsSupported
// answers by magic, so a host that probes every file still shows an .mkv's cover.
constexpr PluginPair kMatroskaPairs[] = {{"*.mka", "Matroska Audio"}};
constexpr PluginPair kMonkeysAudioPairs[] = {{"*.ape", "Monkey's Audio"}};
constexpr PluginPair kMusepackPairs[] = {{"*.mpc", "Musepack"}};
constexpr PluginPair kTakPairs[] = {{"*.tak", "TAK"}};
constexpr PluginPair kOptimFrogPairs[] = {{"*.ofr;*.ofs", "OptimFROG"}};
constexpr PluginPair kTrueAudioPairs[] = {{"*.tta", "TrueAudio"}};
constexpr PluginPair kAacPairs[] = {{"*.aac", "AAC (ADTS)"}};
constexpr PluginPair kDsdiffPairs[] = {{"*.dff", "DSDIFF"}};
constexpr PluginPair kSpeexPairs[] = {{"*.spx", "Speex"}};

constexpr const char* kFlacLabels[] = {"FLAC"};
constexpr const char* kOggLabels[] = {"Ogg", "Opus"};
constexpr const char* kMp4Labels[] = {"M4A"};
constexpr const char* kAsfLabels[] = {"WMA"};
constexpr const char* kWaveLabels[] = {"WAV"};
constexpr const char* kAiffLabels[] = {"AIFF"};
constexpr const char* kDsfLabels[] = {"DSF"};
constexpr const char* kWavPackLabels[] = {"WavPack"};
constexpr const char* kMatroskaLabels[] = {"Matroska"};
constexpr const char* kMonkeysAudioLabels[] = {"Monkey's Audio"};
constexpr const char* kMusepackLabels[] = {"Musepack"};
constexpr const char* kTakLabels[] = {"TAK"};
constexpr const char* kOptimFrogLabels[] = {"OptimFROG"};
constexpr const char* kTrueAudioLabels[] = {"TTA"};
constexpr const char* kAacLabels[] = {"AAC"};
constexpr const char* kDsdiffLabels[] = {"DSDIFF"};
constexpr const char* kSpeexLabels[] = {"Speex"};

constexpr std::size_t kMagic = 16; // enough for every magic at byte 0 but Ogg's

constexpr ContainerRow kRows[] = {
    {.kind = ContainerKind::Id3,
     .matches = &IsId3,
     .headBytes = 3,
     .read = &ReadId3Pictures,
     .rule = CoverRule::Id3Walk,
     .labels = {},
     .pairs = kMp3Pairs},
    // Taggers that knew only MP3 (EasyTAG's older releases, some Windows
    // rippers) wrote an ID3v2 tag in front of the stream; mutagen skips one.
    {.kind = ContainerKind::Flac,
     .matches = &IsFlac,
     .headBytes = kMagic,
     .read = &ReadFlacPictures,
     .rule = CoverRule::FrontOrOther,
     .behindId3 = true,
     .labels = kFlacLabels,
     .pairs = kFlacPairs},
    // The copy checks every character it decodes, so the fetch's walk reads
    // the base64 of a METADATA_BLOCK_PICTURE once, not twice.
    {.kind = ContainerKind::Ogg,
     .matches = &IsOgg,
     .headBytes = kContainerHeadBytes,
     .read = &ReadOggPictures,
     .rule = CoverRule::FrontOrOtherThenLegacy,
     .readForCopy = &ReadOggPicturesCheckedOnCopy,
     // TagLib searches for "OggS" behind an ID3v2 tag; mutagen does not.
     .behindId3 = true,
     .lead = "OggS",
     .labels = kOggLabels,
     .pairs = kOggPairs},
    {.kind = ContainerKind::Mp4,
     .matches = &IsMp4,
     .headBytes = kContainerHeadBytes,
     .read = &ReadMp4Pictures,
     .rule = CoverRule::FirstItem,
     .labels = kMp4Labels,
     .pairs = kMp4Pairs},
    {.kind = ContainerKind::Asf,
     .matches = &IsAsf,
     .headBytes = kMagic,
     .read = &ReadAsfPictures,
     .rule = CoverRule::FrontOrOther,
     .labels = kAsfLabels,
     .pairs = kAsfPairs},
    {.kind = ContainerKind::Wave,
     .matches = &IsWave,
     .headBytes = kMagic,
     .read = &ReadWavePictures,
     .rule = CoverRule::Id3Walk,
     .labels = kWaveLabels,
     .pairs = kWavePairs},
    {.kind = ContainerKind::Aiff,
     .matches = &IsAiff,
     .headBytes = kMagic,
     .read = &ReadAiffPictures,
     .rule = CoverRule::Id3Walk,
     .labels = kAiffLabels,
     .pairs = kAiffPairs},
    {.kind = ContainerKind::Dsf,
     .matches = &IsDsf,
     .headBytes = kMagic,
     .read = &ReadDsfPictures,
     .rule = CoverRule::Id3Walk,
     .labels = kDsfLabels,
     .pairs = kDsfPairs},
    // The magic is WavPack's own: a file without an APEv2 tag is a WavPack
    // file with no picture, not some other format.
    {.kind = ContainerKind::WavPack,
     .matches = &IsWavPack,
     .headBytes = kMagic,
     .read = &ReadApePictures,
     .rule = CoverRule::FrontThenOther,
     // MP3-only taggers leave an ID3v2 tag in front; the APEv2 tag at the
     // end is the file's own.
     .behindId3 = true,
     .noTagIsNoPicture = true,
     .labels = kWavPackLabels,
     .pairs = kWavPackPairs},
    {.kind = ContainerKind::Matroska,
     .matches = &IsMatroska,
     .headBytes = kMagic,
     .read = &ReadMatroskaPictures,
     .rule = CoverRule::MatroskaNames,
     .labels = kMatroskaLabels,
     .pairs = kMatroskaPairs},
    // The other APEv2 formats keep the tag at the end as WavPack does
    // (mutagen, monkeysaudio.py, musepack.py, tak.py, optimfrog.py,
    // trueaudio.py); Musepack and TrueAudio files also come behind ID3v2 tags.
    {.kind = ContainerKind::MonkeysAudio,
     .matches = &IsMonkeysAudio,
     .headBytes = kMagic,
     .read = &ReadApePictures,
     .rule = CoverRule::FrontThenOther,
     .noTagIsNoPicture = true,
     .labels = kMonkeysAudioLabels,
     .pairs = kMonkeysAudioPairs},
    {.kind = ContainerKind::Musepack,
     .matches = &IsMusepack,
     .headBytes = kMagic,
     .read = &ReadApePictures,
     .rule = CoverRule::FrontThenOther,
     .behindId3 = true,
     .noTagIsNoPicture = true,
     .labels = kMusepackLabels,
     .pairs = kMusepackPairs},
    {.kind = ContainerKind::Tak,
     .matches = &IsTak,
     .headBytes = kMagic,
     .read = &ReadApePictures,
     .rule = CoverRule::FrontThenOther,
     .noTagIsNoPicture = true,
     .labels = kTakLabels,
     .pairs = kTakPairs},
    {.kind = ContainerKind::OptimFrog,
     .matches = &IsOptimFrog,
     .headBytes = kMagic,
     .read = &ReadApePictures,
     .rule = CoverRule::FrontThenOther,
     .noTagIsNoPicture = true,
     .labels = kOptimFrogLabels,
     .pairs = kOptimFrogPairs},
    // ffmpeg's TTA muxer writes an APEv2 tag at the end; taggers write an
    // ID3v2 tag in front.
    {.kind = ContainerKind::TrueAudio,
     .matches = &IsTrueAudio,
     .headBytes = kMagic,
     .read = &ReadApePictures,
     .rule = CoverRule::FrontThenOther,
     .behindId3 = true,
     .noTagIsNoPicture = true,
     .labels = kTrueAudioLabels,
     .pairs = kTrueAudioPairs},
    {.kind = ContainerKind::Aac,
     .matches = &IsAdts,
     .headBytes = kMagic,
     .read = &ReadNoPictures,
     .rule = CoverRule::FirstItem,
     .behindId3 = true,
     .labels = kAacLabels,
     .pairs = kAacPairs},
    {.kind = ContainerKind::Dsdiff,
     .matches = &IsDsdiff,
     .headBytes = kMagic,
     .read = &ReadDsdiffPictures,
     .rule = CoverRule::Id3Walk,
     .labels = kDsdiffLabels,
     .pairs = kDsdiffPairs},
    {.kind = ContainerKind::Speex,
     .matches = &IsSpeex,
     .headBytes = kContainerHeadBytes,
     .read = &ReadOggPictures,
     .rule = CoverRule::FrontOrOtherThenLegacy,
     .readForCopy = &ReadOggPicturesCheckedOnCopy,
     .labels = kSpeexLabels,
     .pairs = kSpeexPairs},
};

constexpr bool HeadsFit() {
    for (const ContainerRow& row : kRows)
        if (row.headBytes > kContainerHeadBytes)
            return false;
    return true;
}
static_assert(HeadsFit(), "a probe reads kContainerHeadBytes: every magic test must fit in them");

} // namespace

std::span<const ContainerRow> ContainerRows() {
    return kRows;
}

const ContainerRow* ContainerRowOf(Bytes head) {
    for (const ContainerRow& row : kRows)
        if (row.matches(head.first(std::min(head.size(), row.headBytes))))
            return &row;
    return nullptr;
}

const ContainerRow* ContainerRowOf(ContainerKind kind) {
    for (const ContainerRow& row : kRows)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

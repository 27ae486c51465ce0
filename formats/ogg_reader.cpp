#include "formats/ogg_reader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "formats/base64_text.h"
#include "formats/container_reads.h"
#include "formats/flac_reader.h"

namespace {

// The pages of the first logical stream, read as the bytes of its packets.
// A plain value: a copy goes on from the same place, which is how a comment's
// text is read twice, once to check it and once to decode its fields.
struct OggPackets {
    ByteSource* file = nullptr;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0; // of the page at hand
    std::uint64_t next = 0;     // the next page's header
    std::uint64_t bodyEnd = 0;  // the end of the page at hand
    std::array<std::uint8_t, 255> lacing{};
    std::uint16_t segments = 0;
    std::uint16_t segment = 0;       // the last of the run of segments holding `at`
    std::uint64_t segmentEnd = 0;    // where that run ends
    std::uint64_t at = 0;            // the packet's next byte
    bool continues = false;          // the page at hand ends inside a packet
    bool skipping = false;           // the packet's bytes at hand are passed over, not read
    ReaderEnd end = ReaderEnd::Done; // why the bytes stopped, when they did
};

bool Stop(OggPackets& packets, ReaderEnd end) {
    packets.end = end;
    return false;
}

bool StopMissing(OggPackets& packets) {
    return Stop(packets, MissingBytes(*packets.file));
}

struct PageHeader {
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    std::uint64_t body = 0;
    std::uint64_t bodyLength = 0;
};

constexpr std::uint8_t kContinued = 0x01;

constexpr std::uint64_t kLongestPageHeader = 27 + 255;

// As ReadPageHeader, for a page whose bytes are passed over, as a picture's
// are: the header read alone, in one read, and the window left where it was,
// so that no body it passes over is read.
bool ReadPageHeaderAlone(OggPackets& packets, std::uint64_t at, PageHeader& page) {
    ByteSource& file = *packets.file;
    std::array<std::uint8_t, kLongestPageHeader> bytes{};
    const std::uint64_t held = file.size > at ? file.size - at : 0;
    const auto count = static_cast<std::size_t>(std::min(kLongestPageHeader, held));
    if (count < 27 || !SourceCopy(file, at, std::span(bytes).first(count)))
        return StopMissing(packets);
    const Bytes head(bytes.data(), count);
    if (head[0] != 'O' || head[1] != 'g' || head[2] != 'g' || head[3] != 'S' || head[4] != 0)
        return Stop(packets, ReaderEnd::Malformed);
    packets.segments = head[26];
    if (count < 27u + packets.segments)
        return StopMissing(packets);
    page.flags = head[5];
    page.serial = static_cast<std::uint32_t>(*ReadUnsigned(head, 14, 4, Endian::Little));
    page.sequence = static_cast<std::uint32_t>(*ReadUnsigned(head, 18, 4, Endian::Little));
    page.body = at + 27 + packets.segments;
    page.bodyLength = 0;
    for (std::uint16_t i = 0; i < packets.segments; ++i) {
        packets.lacing[i] = head[27 + i];
        page.bodyLength += head[27 + i];
    }
    if (!SourceHolds(file, page.body, page.bodyLength))
        return Stop(packets, ReaderEnd::Cut);
    return true;
}

// The header of the page at `at` with its segment table, into `lacing`.
bool ReadPageHeader(OggPackets& packets, std::uint64_t at, PageHeader& page, bool first) {
    ByteSource& file = *packets.file;
    if (packets.skipping && !first)
        return ReadPageHeaderAlone(packets, at, page);
    // Ogg (RFC 3533) section 6: "OggS", version 0, header type, granule
    // position, serial, sequence, CRC, segment count, segment table.
    const auto fixed = SourceSlice(file, at, 16);
    if (!fixed) {
        // A first page that cannot even be read is no Ogg file to answer for.
        if (first && !SourceFailed(file))
            return Stop(packets, ReaderEnd::NotThisFormat);
        return StopMissing(packets);
    }
    const Bytes head = *fixed;
    if (head[0] != 'O' || head[1] != 'g' || head[2] != 'g' || head[3] != 'S' || head[4] != 0)
        return Stop(packets, first ? ReaderEnd::NotThisFormat : ReaderEnd::Malformed);
    page.flags = head[5];
    // The CRC is not checked: mutagen does not either, a tagger that patched
    // a comment without fixing it left the fields this reads intact, and every
    // field is bounds-checked whatever the CRC says.
    const auto serial = SourceLittleEndian32(file, at + 14);
    const auto sequence = SourceLittleEndian32(file, at + 18);
    const auto count = SourceSlice(file, at + 26, 1);
    if (!serial || !sequence || !count)
        return StopMissing(packets);
    page.serial = *serial;
    page.sequence = *sequence;
    packets.segments = (*count)[0];
    page.body = at + 27 + packets.segments;
    page.bodyLength = 0;
    for (std::uint16_t i = 0; i < packets.segments; i += kMaxSlice) {
        const auto piece = std::min<std::uint64_t>(kMaxSlice, packets.segments - i);
        const auto bytes = SourceSlice(file, at + 27 + i, piece);
        if (!bytes)
            return StopMissing(packets);
        for (std::uint64_t j = 0; j < piece; ++j) {
            packets.lacing[i + j] = (*bytes)[j];
            page.bodyLength += (*bytes)[j];
        }
    }
    // Lacing that claims more than the file holds: the page is cut.
    if (!SourceHolds(file, page.body, page.bodyLength))
        return Stop(packets, ReaderEnd::Cut);
    return true;
}

// Enters the page's segment `segment`, which starts at `start`. A packet's
// segments of 255 lie back to back in the page, so the run of them through
// the one that ends the packet, or the page's last, is taken as one span:
// `segment` is then the run's last, and the bytes are read and decoded in
// one go rather than 255 at a time.
void EnterSegment(OggPackets& packets, std::uint16_t segment, std::uint64_t start) {
    std::uint64_t end = start;
    while (segment < packets.segments) {
        end += packets.lacing[segment];
        if (packets.lacing[segment] < 255 || segment + 1 == packets.segments)
            break;
        ++segment;
    }
    packets.segment = segment;
    packets.at = start;
    packets.segmentEnd = end;
}

// The stream's next page: pages of other streams are passed over; its own
// must follow in sequence and continue a packet exactly when the last one
// ended inside it (RFC 3533 section 6, header type 0x01).
bool NextPage(OggPackets& packets) {
    for (;;) {
        PageHeader page;
        if (!ReadPageHeader(packets, packets.next, page, false))
            return false;
        packets.next = page.body + page.bodyLength;
        if (page.serial != packets.serial)
            continue;
        if (page.sequence != packets.sequence + 1 ||
            ((page.flags & kContinued) != 0) != packets.continues)
            return Stop(packets, ReaderEnd::Malformed);
        packets.sequence = page.sequence;
        packets.bodyEnd = page.body + page.bodyLength;
        // A page of no segments ends nothing: what continued, continues.
        if (packets.segments != 0)
            packets.continues = packets.lacing[packets.segments - 1] == 255;
        EnterSegment(packets, 0, page.body);
        return true;
    }
}

constexpr std::uint8_t kFirstOfStream = 0x02;

// The packets from the page at `at`, which starts a stream: the file's first
// page, or one of the pages that start the other streams after it.
bool StartPage(OggPackets& packets, ByteSource& file, std::uint64_t at, PageHeader& page) {
    packets.file = &file;
    if (!ReadPageHeader(packets, at, page, at == 0))
        return false;
    // A packet continued from nothing is not an Ogg stream's start.
    if ((page.flags & kContinued) != 0 || packets.segments == 0)
        return Stop(packets, at == 0 ? ReaderEnd::NotThisFormat : ReaderEnd::Malformed);
    packets.serial = page.serial;
    packets.sequence = page.sequence;
    packets.next = page.body + page.bodyLength;
    packets.bodyEnd = packets.next;
    packets.continues = packets.lacing[packets.segments - 1] == 255;
    EnterSegment(packets, 0, page.body);
    return true;
}

// Moves on to the packet's next byte when the segment at hand is used up:
// false at the packet's end (`end` stays Done) or when the pages stop.
bool Settle(OggPackets& packets) {
    while (packets.at == packets.segmentEnd) {
        if (packets.segment < packets.segments && packets.lacing[packets.segment] < 255)
            return false; // the packet ends here
        if (packets.segment + 1 < packets.segments) {
            EnterSegment(packets, static_cast<std::uint16_t>(packets.segment + 1), packets.at);
        } else if (!NextPage(packets)) {
            return false;
        }
    }
    return true;
}

// Past the end of the packet at hand, to the next one's first segment.
bool NextPacket(OggPackets& packets) {
    while (Settle(packets))
        packets.at = packets.segmentEnd;
    if (packets.end != ReaderEnd::Done)
        return false;
    if (packets.segment + 1 < packets.segments) {
        EnterSegment(packets, static_cast<std::uint16_t>(packets.segment + 1), packets.at);
        return true;
    }
    return NextPage(packets);
}

// A packet that ends before its fields do says more than it holds.
bool PacketEnded(OggPackets& packets) {
    return packets.end == ReaderEnd::Done ? Stop(packets, ReaderEnd::Malformed) : false;
}

bool ReadPacket(OggPackets& packets, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        if (!Settle(packets))
            return PacketEnded(packets);
        const auto bytes = WindowFrom(*packets.file, packets.at, packets.segmentEnd);
        if (!bytes)
            return StopMissing(packets);
        const std::size_t take = std::min(bytes->size(), into.size() - done);
        for (std::size_t i = 0; i < take; ++i)
            into[done + i] = (*bytes)[i];
        done += take;
        packets.at += take;
    }
    return true;
}

bool SkipPacket(OggPackets& packets, std::uint64_t count) {
    while (count != 0) {
        // A page the skip runs on into is known by its header alone: its
        // body is read only where a read follows.
        packets.skipping = count > packets.segmentEnd - packets.at;
        const bool settled = Settle(packets);
        packets.skipping = false;
        if (!settled)
            return PacketEnded(packets);
        const std::uint64_t take = std::min(count, packets.segmentEnd - packets.at);
        count -= take;
        packets.at += take;
    }
    return true;
}

std::optional<std::uint32_t> PacketLittleEndian32(OggPackets& packets) {
    std::uint8_t bytes[4];
    if (!ReadPacket(packets, bytes))
        return std::nullopt;
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

// Checks `length` characters of base64 text from the packet's position and
// passes over them: the decoded length, or nothing when the text is not
// base64 (a foreign character, padding that is not one or two '=' at the end
// of a text of whole quads). The packets' `end` tells a text cut short.
std::optional<std::uint64_t> CheckBase64(OggPackets& packets, std::uint64_t length) {
    std::uint64_t seen = 0;
    std::uint64_t pads = 0;
    bool bad = length % 4 != 0;
    // Padding stands in the last two characters alone: an '=' in front of
    // them has a character behind it or makes three. Those in front are
    // checked only as of the alphabet, and only the last two one by one.
    const std::uint64_t unpadded = length - std::min<std::uint64_t>(length, 2);
    while (seen < length) {
        if (!Settle(packets)) {
            PacketEnded(packets);
            return std::nullopt;
        }
        const auto bytes = WindowFrom(*packets.file, packets.at, packets.segmentEnd);
        if (!bytes) {
            StopMissing(packets);
            return std::nullopt;
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes->size(), length - seen));
        const auto plain = static_cast<std::size_t>(
            std::min<std::uint64_t>(take, unpadded - std::min(unpadded, seen)));
        bad = bad || !AllAlphabet(bytes->first(plain));
        for (std::size_t i = plain; i < take; ++i) {
            const std::uint8_t c = (*bytes)[i];
            if (c == '=')
                ++pads;
            else if (kBase64[c] < 0 || pads != 0)
                bad = true; // a foreign byte, or text behind the padding
        }
        seen += take;
        packets.at += take;
    }
    if (bad || pads > 2)
        return std::nullopt;
    return length / 4 * 3 - pads;
}

// Decoded bytes of base64 text, read from a copy of the packets, and
// checked as they go by: a run fails where the text stops being base64.
struct Base64Run {
    OggPackets packets;
    std::uint64_t charsLeft = 0;
    std::array<std::uint8_t, 3> quad{};
    std::uint8_t have = 0; // decoded bytes of `quad`
    std::uint8_t used = 0; // of which taken
};

// Decodes the next quad, held to CheckBase64's rules: characters of the
// alphabet, but for one or two '=' that close the quad and the text.
bool NextQuad(Base64Run& run) {
    if (run.charsLeft < 4)
        return false;
    std::uint8_t chars[4];
    if (!ReadPacket(run.packets, chars))
        return false;
    run.charsLeft -= 4;
    const auto count = DecodeQuad(chars, run.quad.data(), run.charsLeft == 0);
    if (!count)
        return false;
    run.have = static_cast<std::uint8_t>(*count);
    run.used = 0;
    return true;
}

bool DecodeInto(Base64Run& run, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        if (run.used == run.have) {
            // Whole quads straight from the segment's bytes at hand: the
            // reads a quad at a time would make, once for the run. A quad
            // cut by the segment's end, a padded one and the last bytes
            // wanted go through NextQuad.
            if (run.charsLeft >= 4 && into.size() - done >= 3) {
                if (!Settle(run.packets))
                    return PacketEnded(run.packets);
                const auto bytes =
                    WindowFrom(*run.packets.file, run.packets.at, run.packets.segmentEnd);
                if (!bytes)
                    return StopMissing(run.packets);
                const std::size_t chars = static_cast<std::size_t>(
                    std::min<std::uint64_t>(bytes->size(), run.charsLeft / 4 * 4));
                const std::size_t quads = DecodeWholeQuads(bytes->first(chars), into.subspan(done));
                if (quads != 0) {
                    run.packets.at += 4 * quads;
                    run.charsLeft -= 4 * quads;
                    done += 3 * quads;
                    continue;
                }
            }
            if (!NextQuad(run))
                return false;
        }
        into[done++] = run.quad[run.used++];
    }
    return true;
}

bool SkipDecoded(Base64Run& run, std::uint64_t count) {
    const std::uint64_t buffered = std::min<std::uint64_t>(count, run.have - run.used);
    run.used = static_cast<std::uint8_t>(run.used + buffered);
    count -= buffered;
    // Whole quads are passed over undecoded, but checked: padding cannot
    // come before what follows them. The last part is decoded.
    const std::uint64_t quads = count / 3;
    if (quads != 0) {
        if (run.charsLeft / 4 < quads || CheckBase64(run.packets, quads * 4) != quads * 3)
            return false;
        run.charsLeft -= quads * 4;
        count -= quads * 3;
    }
    while (count-- != 0) {
        std::uint8_t byte;
        if (!DecodeInto(run, std::span(&byte, 1)))
            return false;
    }
    return true;
}

bool RunRead(void* user, std::span<std::uint8_t> into) {
    return DecodeInto(*static_cast<Base64Run*>(user), into);
}

bool RunSkip(void* user, std::uint64_t count) {
    return SkipDecoded(*static_cast<Base64Run*>(user), count);
}

bool StartsWithKey(std::span<const std::uint8_t> comment, std::string_view key) {
    if (comment.size() < key.size())
        return false;
    // Vorbis comment section 5.2.1: field names are compared without regard to case.
    for (std::size_t i = 0; i < key.size(); ++i)
        if (AsciiUpper(comment[i]) != static_cast<std::uint8_t>(key[i]))
            return false;
    return true;
}

constexpr std::string_view kBlockPictureKey = "METADATA_BLOCK_PICTURE=";
constexpr std::string_view kCoverArtKey = "COVERART=";
constexpr std::string_view kCoverArtMimeKey = "COVERARTMIME=";

enum class Codec : std::uint8_t { Vorbis, Opus, Speex, Flac };

// The identification packets' magics of the codecs whose streams hold
// pictures: Vorbis I section 4.2.2, RFC 7845 section 5.1, the Speex manual's
// header ("Speex" padded to eight bytes), and Ogg FLAC's first packet
// (0x7F "FLAC", the FLAC-to-Ogg mapping).
std::optional<Codec> CodecOf(Bytes magic) {
    const std::string_view text(reinterpret_cast<const char*>(magic.data()), magic.size());
    if (text.starts_with(std::string_view("\x01vorbis", 7)))
        return Codec::Vorbis;
    if (text.starts_with("OpusHead"))
        return Codec::Opus;
    if (text.starts_with("Speex   "))
        return Codec::Speex;
    if (text.starts_with("\x7F"
                         "FLAC"))
        return Codec::Flac;
    return std::nullopt;
}

// A file holds one to three streams (a Skeleton, a video, the audio); a
// bound far past that ends a search through pages that all start streams.
constexpr int kMostStreams = 16;

// The first stream of a codec that holds pictures, the packets at its first
// page: the file's first page, or a page after it that starts another
// stream, as the pages that start streams come first (RFC 3533 section 4).
// ffmpeg writes a video's stream first, and mutagen reads on to the audio's
// (oggvorbis.py). Each stream's first packet stands alone on its first page
// (Vorbis I section 4.2.1, RFC 7845 section 3), so its magic is read there.
std::optional<Codec> FindStream(OggPackets& packets, ByteSource& file) {
    std::uint64_t at = 0;
    for (int i = 0; i < kMostStreams; ++i) {
        packets = OggPackets{};
        PageHeader page;
        if (!StartPage(packets, file, at, page)) {
            if (i != 0)
                packets.end = EndUnlessFailed(file, ReaderEnd::NotThisFormat);
            return std::nullopt;
        }
        if (i != 0 && (page.flags & kFirstOfStream) == 0)
            break;
        constexpr std::uint64_t kLongestMagic = 8;
        const auto magic =
            SourceSlice(file, packets.at, std::min(kLongestMagic, packets.segmentEnd - packets.at));
        if (!magic) {
            StopMissing(packets);
            return std::nullopt;
        }
        if (const auto codec = CodecOf(*magic))
            return codec;
        at = packets.next;
    }
    packets.end = ReaderEnd::NotThisFormat;
    return std::nullopt;
}

// The stream and its identification packet: the codec, and the packets at
// the next packet's first byte: for Vorbis and Opus past the comment
// header's magic; Speex's comment packet has none; Ogg FLAC's holds the
// first metadata block after STREAMINFO.
std::optional<Codec> OpenStream(OggPackets& packets, ByteSource& file) {
    const auto codec = FindStream(packets, file);
    if (!codec || !NextPacket(packets))
        return std::nullopt;
    if (*codec == Codec::Speex || *codec == Codec::Flac)
        return codec;
    // Vorbis I section 5 and RFC 7845 section 5.2: the comment header's magic.
    const std::string_view want =
        codec == Codec::Vorbis ? std::string_view("\x03vorbis", 7) : std::string_view("OpusTags");
    std::array<std::uint8_t, 8> header{};
    if (!ReadPacket(packets, std::span(header).first(want.size())))
        return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(header.data()), want.size()) != want) {
        packets.end = ReaderEnd::Malformed;
        return std::nullopt;
    }
    return codec;
}

// The page at hand from `at`, the packet's next byte: the start of an item's OggSpan.
OggSpan SpanFrom(const OggPackets& packets, std::uint64_t at) {
    return {0, packets.bodyEnd - at, packets.serial, packets.sequence};
}

// As Settle, inside a field: the packet's end is then a lie.
bool SettleInField(OggPackets& packets) {
    return Settle(packets) || PacketEnded(packets);
}

// A comment's field name, read just as far as it tells one of ours.
enum class PictureKey : std::uint8_t { None, BlockPicture, CoverArt, CoverArtMime };

struct KeyPrefix {
    std::array<std::uint8_t, 23> bytes{};
    std::size_t got = 0;
};

// Reads the comment's first `count` bytes in all; false when the comment is
// shorter (`read` stays true) or the packets stop (`read` false).
bool Extend(OggPackets& packets, KeyPrefix& prefix, std::uint64_t length, std::size_t count,
            bool& read) {
    if (count > length)
        return false;
    read = ReadPacket(packets, std::span(prefix.bytes).subspan(prefix.got, count - prefix.got));
    prefix.got = count;
    return read;
}

bool PrefixIs(const KeyPrefix& prefix, std::string_view key) {
    return StartsWithKey(std::span(prefix.bytes).first(prefix.got), key);
}

std::optional<PictureKey> ReadKey(OggPackets& packets, std::uint64_t length, KeyPrefix& prefix) {
    bool read = true;
    if (!Extend(packets, prefix, length, kCoverArtKey.size(), read))
        return read ? std::optional(PictureKey::None) : std::nullopt;
    if (PrefixIs(prefix, kCoverArtKey))
        return PictureKey::CoverArt;
    if (PrefixIs(prefix, kCoverArtMimeKey.substr(0, prefix.got))) {
        if (Extend(packets, prefix, length, kCoverArtMimeKey.size(), read) &&
            PrefixIs(prefix, kCoverArtMimeKey))
            return PictureKey::CoverArtMime;
    } else if (PrefixIs(prefix, kBlockPictureKey.substr(0, prefix.got))) {
        if (Extend(packets, prefix, length, kBlockPictureKey.size(), read) &&
            PrefixIs(prefix, kBlockPictureKey))
            return PictureKey::BlockPicture;
    }
    return read ? std::optional(PictureKey::None) : std::nullopt;
}

// The picture a checked METADATA_BLOCK_PICTURE text holds, its block decoded
// from `text`; nothing when the block's fields lie.
std::optional<FlacPictureFields> DecodeBlockFields(Base64Run& text, std::uint64_t blockLength) {
    BlockRun run{&RunRead, &RunSkip, &text};
    FlacPictureFields fields;
    if (ParseFlacPictureBlock(run, blockLength, fields) != BlockParse::Parsed)
        return std::nullopt;
    return fields;
}

// Whether a METADATA_BLOCK_PICTURE text is checked whole by the walk, or
// only its block's fields are, the rest left to CopyOggBase64.
enum class TextCheck : std::uint8_t { Whole, OnCopy };

bool PacketRunRead(void* user, std::span<std::uint8_t> into) {
    return ReadPacket(*static_cast<OggPackets*>(user), into);
}

bool PacketRunSkip(void* user, std::uint64_t count) {
    return SkipPacket(*static_cast<OggPackets*>(user), count);
}

// Real files hold a few dozen metadata blocks; a bound far past that ends a
// walk through header packets that never ends, as the FLAC reader's does.
constexpr int kMostBlocks = 1024;

constexpr std::uint8_t kStreamInfo = 0;
constexpr std::uint8_t kPicture = 6;
constexpr std::uint8_t kInvalid = 127;

// Ogg FLAC's header packets after the first (the FLAC-to-Ogg mapping): each
// one metadata block, its FLAC header first, the last one marked as in a
// FLAC stream. A PICTURE block's picture is stored as it stands, but a page
// holds at most 255 segments of 255 bytes (RFC 3533 section 6), so a picture
// over some 64 KB runs across pages: it is an OggPacket item, and one that
// lies whole on a page Plain.
ReaderEnd ReadFlacBlocks(OggPackets& packets, const PictureWalk& walk) {
    for (int count = 0; count < kMostBlocks; ++count) {
        if (!SettleInField(packets))
            return packets.end;
        const std::uint64_t blockAt = packets.at;
        std::array<std::uint8_t, 4> header{};
        if (!ReadPacket(packets, header))
            return packets.end;
        const auto kind = static_cast<std::uint8_t>(header[0] & 0x7F);
        const bool last = (header[0] & 0x80) != 0;
        // An audio frame's sync code reads as type 127; STREAMINFO stood in
        // the first packet only.
        if (kind == kInvalid || kind == kStreamInfo)
            return ReaderEnd::Malformed;
        if (kind == kPicture) {
            const std::uint64_t length = *ReadBigEndian(header, 1, 3);
            BlockRun run{&PacketRunRead, &PacketRunSkip, &packets};
            FlacPictureFields fields;
            const BlockParse parsed = ParseFlacPictureBlock(run, length, fields);
            if (parsed == BlockParse::RunFailed)
                return packets.end;
            if (parsed == BlockParse::Parsed) {
                if (fields.dataLength != 0 && !SettleInField(packets))
                    return packets.end;
                const std::uint64_t dataAt = packets.at;
                OggSpan pages = SpanFrom(packets, dataAt);
                const auto dataLength = static_cast<std::uint64_t>(fields.dataLength);
                if (!SkipPacket(packets, dataLength))
                    return packets.end;
                // A URL is no picture.
                if (!fields.link) {
                    PictureItem item = PlainPicture(blockAt, dataAt, fields.dataLength,
                                                    ItemPictureType(fields.type));
                    if (packets.at != dataAt + dataLength) {
                        item.coding = PictureCoding::OggPacket;
                        item.storedLength = packets.at - dataAt;
                        pages.bytes = item.storedLength;
                        item.pages = pages;
                    }
                    // The MIME type's bytes, where the block's fields lie whole on the page.
                    if (dataAt - blockAt == 4 + fields.dataAt)
                        SetMime(item, blockAt + 4 + fields.mimeAt, fields.mimeLength);
                    if (!VisitItem(walk, item))
                        return ReaderEnd::Done;
                }
            }
        }
        if (last)
            return ReaderEnd::Done;
        if (!NextPacket(packets))
            return packets.end;
    }
    return ReaderEnd::Malformed;
}

ReaderEnd ReadComments(ByteSource& file, const PictureWalk& walk, TextCheck check) {
    OggPackets packets;
    const auto codec = OpenStream(packets, file);
    if (!codec)
        return packets.end;
    if (*codec == Codec::Flac)
        return ReadFlacBlocks(packets, walk);
    // Vorbis comment: vendor length and vendor, comment count, then each
    // comment as its length and "KEY=value"; every length little-endian.
    const auto vendor = PacketLittleEndian32(packets);
    if (!vendor || !SkipPacket(packets, *vendor))
        return packets.end;
    const auto count = PacketLittleEndian32(packets);
    if (!count)
        return packets.end;
    // The last COVERARTMIME's text, where it lies on one page.
    std::uint64_t mimeOffset = 0;
    std::uint16_t mimeLength = 0;
    // Each comment takes at least its length field, so a count near 2^32 runs
    // out of the packet long before it ends.
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t commentAt = packets.at;
        const auto length = PacketLittleEndian32(packets);
        if (!length)
            return packets.end;
        KeyPrefix prefix;
        const auto key = ReadKey(packets, *length, prefix);
        if (!key)
            return packets.end;
        const std::uint64_t valueLength = *length - prefix.got;
        if (*key == PictureKey::None || valueLength == 0) {
            if (!SkipPacket(packets, valueLength))
                return packets.end;
            if (*key == PictureKey::CoverArtMime)
                mimeLength = 0;
            continue;
        }
        if (!SettleInField(packets))
            return packets.end;
        const std::uint64_t valueAt = packets.at;
        if (*key == PictureKey::CoverArtMime) {
            const std::uint16_t capped = CappedMimeLength(valueLength);
            const bool onePage = packets.bodyEnd - valueAt >= capped;
            mimeOffset = valueAt;
            mimeLength = onePage ? capped : 0;
            if (!SkipPacket(packets, valueLength))
                return packets.end;
            continue;
        }
        Base64Run text{packets, valueLength};
        PictureItem item;
        item.offset = valueAt;
        item.storedLength = valueLength;
        item.coding = PictureCoding::OggBase64;
        item.header = {commentAt, valueAt - commentAt};
        if (*key == PictureKey::BlockPicture && check == TextCheck::OnCopy) {
            // The text's length bounds the block's; a copy that finds the
            // block shorter, or the text not base64, fails.
            const auto fields = DecodeBlockFields(text, valueLength / 4 * 3);
            if (text.packets.end != ReaderEnd::Done)
                return text.packets.end;
            // A URL is no picture.
            if (fields && !fields->link) {
                item.length = fields->dataLength;
                item.type = ItemPictureType(fields->type);
                if (!VisitItem(walk, item))
                    return ReaderEnd::Done;
            }
            if (!SkipPacket(packets, valueLength))
                return packets.end;
            continue;
        }
        const OggSpan pages = SpanFrom(packets, valueAt);
        const auto decoded = CheckBase64(packets, valueLength);
        if (packets.end != ReaderEnd::Done)
            return packets.end;
        // Checked whole: a fetch may read the text in one piece.
        item.pages = pages;
        item.pages.bytes = packets.at - valueAt;
        // Text that is not base64 gives no picture: never bytes decoded from
        // something else. The comments around it are framed by their lengths.
        if (!decoded)
            continue;
        if (*key == PictureKey::BlockPicture) {
            const auto fields = DecodeBlockFields(text, *decoded);
            if (text.packets.end != ReaderEnd::Done)
                return text.packets.end;
            if (!fields || fields->link)
                continue;
            item.length = fields->dataLength;
            item.type = ItemPictureType(fields->type);
            // The block's MIME type lies inside the base64: no stored bytes to point at.
        } else {
            // COVERART gives no type; the cover rule ranks it after every
            // METADATA_BLOCK_PICTURE, as the field it replaced.
            const auto delivered = PictureLength(*decoded);
            if (!delivered)
                continue;
            item.length = *delivered;
            item.type = kNoPictureType;
            SetMime(item, mimeLength != 0 ? mimeOffset : 0, mimeLength);
        }
        if (!VisitItem(walk, item))
            return ReaderEnd::Done;
    }
    return ReaderEnd::Done;
}

} // namespace

ReaderEnd ReadOggPictures(ByteSource& file, const PictureWalk& walk) {
    return ReadComments(file, walk, TextCheck::Whole);
}

ReaderEnd ReadOggPicturesCheckedOnCopy(ByteSource& file, const PictureWalk& walk) {
    return ReadComments(file, walk, TextCheck::OnCopy);
}

namespace {

// The stream's pages from its first, by headers alone, to the one that
// holds `offset`, and the packets entered there: the pages the reader
// walked. False when the stream or the pages are not as they were, or
// `offset` lies in no page's body.
bool PacketsAt(OggPackets& packets, ByteSource& file, std::uint64_t offset) {
    if (!FindStream(packets, file))
        return false;
    while (packets.bodyEnd <= offset)
        if (!NextPage(packets))
            return false;
    std::uint64_t segmentStart = packets.bodyEnd;
    for (std::uint16_t s = packets.segments; s-- > 0;)
        segmentStart -= packets.lacing[s];
    if (offset < segmentStart)
        return false; // in front of the page's body: not where a field starts
    std::uint16_t segment = 0;
    while (segment < packets.segments && segmentStart + packets.lacing[segment] <= offset)
        segmentStart += packets.lacing[segment++];
    if (segment == packets.segments)
        return false;
    EnterSegment(packets, segment, segmentStart);
    packets.at = offset;
    return true;
}

// Copies the packet's next `into.size()` bytes straight into `into`, a run
// of segments at a time, rather than through the window.
bool CopyPacket(OggPackets& packets, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        if (!Settle(packets))
            return PacketEnded(packets);
        const auto take = static_cast<std::size_t>(
            std::min<std::uint64_t>(packets.segmentEnd - packets.at, into.size() - done));
        if (!SourceCopy(*packets.file, packets.at, into.subspan(done, take)))
            return StopMissing(packets);
        done += take;
        packets.at += take;
    }
    return true;
}

} // namespace

bool CopyOggBase64(ByteSource& file, const PictureItem& item, std::span<std::uint8_t> into) {
    // A prefix may be asked for: the first bytes tell a picture's format.
    if (item.coding != PictureCoding::OggBase64 || item.length < 0 ||
        into.size() > static_cast<std::size_t>(item.length))
        return false;
    OggPackets packets;
    if (!PacketsAt(packets, file, item.offset))
        return false;
    Base64Run text{packets, item.storedLength};
    if (item.type != kNoPictureType) {
        // The block's length is bounded by the text's; the picture's bytes
        // must come from the text all the same.
        const auto fields = DecodeBlockFields(text, item.storedLength / 4 * 3);
        if (!fields || fields->dataLength != item.length)
            return false;
    }
    if (!DecodeInto(text, into))
        return false;
    // The whole picture: the rest of the text must be base64 too, as the
    // walk that checks it whole wants.
    return into.size() < static_cast<std::size_t>(item.length) ||
           CheckBase64(text.packets, text.charsLeft).has_value();
}

bool CopyOggPacket(ByteSource& file, const PictureItem& item, std::span<std::uint8_t> into) {
    if (item.coding != PictureCoding::OggPacket || item.length < 0 ||
        into.size() > static_cast<std::size_t>(item.length))
        return false;
    // The block read again from its header: still a picture block whose
    // picture starts at the item's offset, of the item's length.
    OggPackets packets;
    if (!PacketsAt(packets, file, item.header.offset))
        return false;
    std::array<std::uint8_t, 4> header{};
    if (!ReadPacket(packets, header) || (header[0] & 0x7F) != kPicture)
        return false;
    BlockRun run{&PacketRunRead, &PacketRunSkip, &packets};
    FlacPictureFields fields;
    if (ParseFlacPictureBlock(run, *ReadBigEndian(header, 1, 3), fields) != BlockParse::Parsed ||
        fields.link || fields.dataLength != item.length)
        return false;
    if (item.length != 0 && !SettleInField(packets))
        return false;
    if (packets.at != item.offset || !CopyPacket(packets, into))
        return false;
    // The whole picture ends where it ended: the pages in between are the same.
    return into.size() < static_cast<std::size_t>(item.length) ||
           packets.at == item.offset + item.storedLength;
}

namespace {

// The runs of packet bytes in an item's stored bytes, read in one piece from
// its offset: the bytes between the headers of the pages the packet runs
// across, pages of other streams passed over. The pages must be as the walk
// found them: the stream's next in sequence, each continuing the packet,
// none ending it before the last stored byte.
struct PageRuns {
    std::span<const std::uint8_t> stored;
    OggSpan pages;
    std::size_t at = 0;  // the next stored byte
    std::size_t run = 0; // of which packet bytes, before the next page's header
};

PageRuns RunsOf(const OggSpan& pages, std::span<const std::uint8_t> stored) {
    return {stored, pages, 0,
            static_cast<std::size_t>(std::min<std::uint64_t>(pages.firstBody, stored.size()))};
}

// Steps over the next page's header, and those of other streams' pages with
// their bodies, to the run of the packet's bytes behind them; false where a
// page is not as the walk found it. Called with the run at hand used up and
// stored bytes left.
bool NextRun(PageRuns& runs) {
    for (;;) {
        // RFC 3533 section 6: the 27 fixed bytes, then the segment table.
        const std::size_t left = runs.stored.size() - runs.at;
        const std::uint8_t* page = runs.stored.data() + runs.at;
        if (left < 27 || std::memcmp(page, "OggS", 4) != 0 || page[4] != 0 || left < 27u + page[26])
            return false;
        std::uint64_t body = 0;
        std::uint64_t packet = 0; // of the body: the packet's, through the segment that ends it
        bool ends = false;
        for (std::size_t s = 0; s < page[26]; ++s) {
            body += page[27 + s];
            if (!ends)
                packet += page[27 + s];
            ends = ends || page[27 + s] < 255;
        }
        const Bytes fixed(page, 27);
        const std::uint64_t serial = *ReadUnsigned(fixed, 14, 4, Endian::Little);
        const std::uint64_t sequence = *ReadUnsigned(fixed, 18, 4, Endian::Little);
        runs.at += 27u + page[26];
        const std::size_t rest = runs.stored.size() - runs.at;
        if (serial != runs.pages.serial) {
            if (body > rest)
                return false;
            runs.at += static_cast<std::size_t>(body);
            continue;
        }
        if (sequence != runs.pages.sequence + std::uint64_t{1} || (page[5] & kContinued) == 0 ||
            (ends && packet < rest))
            return false;
        runs.pages.sequence = static_cast<std::uint32_t>(sequence);
        runs.run = static_cast<std::size_t>(std::min<std::uint64_t>(packet, rest));
        // A page of no segments ends nothing: what continued, continues.
        if (runs.run != 0 || runs.at == runs.stored.size())
            return true;
    }
}

// The packet's bytes joined in place: how many, or none.
std::optional<std::size_t> JoinPages(const OggSpan& pages, std::span<std::uint8_t> stored) {
    PageRuns runs = RunsOf(pages, stored);
    std::size_t out = 0;
    for (;;) {
        if (out != runs.at)
            std::memmove(stored.data() + out, stored.data() + runs.at, runs.run);
        out += runs.run;
        runs.at += runs.run;
        if (runs.at == stored.size())
            return out;
        if (!NextRun(runs))
            return std::nullopt;
    }
}

// Base64 text across pages, decoded in place as it is joined: each run's
// whole quads straight from where they lie, a quad the pages cut through a
// carry, the decoded bytes written from `out` on, never past the characters
// read. A picture's block fields are decoded first and dropped, so that the
// picture is decoded to the front without a move.
struct PagedText {
    PageRuns runs;
    std::span<std::uint8_t> stored;
    std::size_t out = 0;     // where the next decoded byte goes
    std::uint64_t quads = 0; // decoded so far
    // Of the last quad decoded: fewer where it was the padded one, which ends the text.
    std::size_t lastBytes = 3;
};

// The next quad through the carry: its four characters gathered across runs
// and decoded; the padded last quad only where the text ends with it.
bool DecodeCarriedQuad(PagedText& text) {
    std::uint8_t chars[4];
    for (std::size_t got = 0; got < 4;) {
        if (text.runs.run == 0 && (text.runs.at == text.stored.size() || !NextRun(text.runs)))
            return false;
        const std::size_t take = std::min<std::size_t>(4 - got, text.runs.run);
        std::memcpy(chars + got, text.stored.data() + text.runs.at, take);
        got += take;
        text.runs.at += take;
        text.runs.run -= take;
    }
    std::uint8_t bytes[3];
    const bool last = text.runs.at == text.stored.size();
    const auto count = DecodeQuad(chars, bytes, last);
    if (!count)
        return false;
    std::memcpy(text.stored.data() + text.out, bytes, *count);
    text.out += *count;
    text.lastBytes = *count;
    ++text.quads;
    return true;
}

// Decodes up to `most` more quads, whole ones of a run at a time; false
// where the text is not base64 or a page not as the walk found it.
bool DecodeQuads(PagedText& text, std::uint64_t most) {
    while (most != 0 && text.lastBytes == 3) {
        PageRuns& runs = text.runs;
        if (runs.run == 0 && runs.at == text.stored.size())
            return true;
        if (runs.run >= 4) {
            const auto whole =
                static_cast<std::size_t>(std::min<std::uint64_t>(runs.run / 4, most));
            const std::size_t done = DecodeWholeQuads(
                Bytes(text.stored.data() + runs.at, 4 * whole), text.stored.subspan(text.out));
            runs.at += 4 * done;
            runs.run -= 4 * done;
            text.out += 3 * done;
            text.quads += done;
            most -= done;
            if (done == whole)
                continue;
        }
        if (!DecodeCarriedQuad(text))
            return false;
        --most;
    }
    return true;
}

// A picture block's fields as they lie decoded in memory.
struct MemoryRun {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

bool MemoryRead(void* user, std::span<std::uint8_t> into) {
    MemoryRun& run = *static_cast<MemoryRun*>(user);
    if (into.size() > run.bytes.size() - run.at)
        return false;
    std::memcpy(into.data(), run.bytes.data() + run.at, into.size());
    run.at += into.size();
    return true;
}

bool MemorySkip(void* user, std::uint64_t count) {
    MemoryRun& run = *static_cast<MemoryRun*>(user);
    if (count > run.bytes.size() - run.at)
        return false;
    run.at += static_cast<std::size_t>(count);
    return true;
}

} // namespace

std::optional<std::size_t> DecodeOggInPlace(const PictureItem& item,
                                            std::span<std::uint8_t> stored) {
    if ((item.coding != PictureCoding::OggBase64 && item.coding != PictureCoding::OggPacket) ||
        item.length < 0 || item.pages.bytes != stored.size() || item.pages.firstBody == 0)
        return std::nullopt;
    const auto length = static_cast<std::size_t>(item.length);
    if (item.coding == PictureCoding::OggPacket) {
        const auto joined = JoinPages(item.pages, stored);
        return joined == length ? joined : std::nullopt;
    }
    // CheckBase64's rules: whole quads, the last alone padded.
    if (item.storedLength == 0 || item.storedLength % 4 != 0)
        return std::nullopt;
    const std::uint64_t quads = item.storedLength / 4;
    PagedText text{RunsOf(item.pages, stored), stored};
    std::size_t dataAt = 0;
    if (item.type != kNoPictureType) {
        // METADATA_BLOCK_PICTURE: the block's fields decoded a quad at a time
        // until they are whole, and read as the walk read them, the block's
        // length taken at its most until the padding is known.
        std::uint64_t need = 8;
        for (int field = 0; field < 3; ++field) {
            if (need > 3 * quads ||
                (text.out < need && !DecodeQuads(text, (need - text.out + 2) / 3)) ||
                text.out < need)
                return std::nullopt;
            const Bytes decoded(stored.data(), text.out);
            if (field == 0)
                need += *ReadBigEndian(decoded, 4, 4) + std::uint64_t{4};
            else if (field == 1)
                need += *ReadBigEndian(decoded, need - 4, 4) + std::uint64_t{20};
        }
        MemoryRun memory{stored.first(text.out)};
        BlockRun run{&MemoryRead, &MemorySkip, &memory};
        FlacPictureFields fields;
        if (ParseFlacPictureBlock(run, 3 * quads, fields) != BlockParse::Parsed || fields.link ||
            fields.dataLength != item.length)
            return std::nullopt;
        dataAt = static_cast<std::size_t>(fields.dataAt);
        // The few picture bytes the last quad of the fields held go to the front.
        std::memmove(stored.data(), stored.data() + dataAt, text.out - dataAt);
        text.out -= dataAt;
    }
    if (!DecodeQuads(text, quads - text.quads) || text.quads != quads ||
        text.runs.at != stored.size())
        return std::nullopt;
    // The block's whole length, its padding now known, holds the picture.
    const std::uint64_t decoded = 3 * (quads - 1) + text.lastBytes;
    if (dataAt + std::uint64_t{length} > decoded)
        return std::nullopt;
    if (item.type == kNoPictureType && decoded != length)
        return std::nullopt;
    return length;
}

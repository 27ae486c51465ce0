#include "formats/container_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::vector<std::uint8_t> Of(const std::string& text) {
    return {text.begin(), text.end()};
}

// An Ogg first page whose last segment holds the packet's first bytes.
// Built by appends alone: GCC 12 warns falsely on some string sums.
std::string OggPage(const std::string& packet, std::uint8_t segments = 1) {
    std::string page("OggS");
    page.push_back('\0');   // version
    page.push_back('\x02'); // first page of the stream
    page.append(20, '\0');  // granule, serial, sequence, CRC
    page.push_back(static_cast<char>(segments));
    page.append(segments - 1, '\xFF');
    page.push_back(static_cast<char>(packet.size()));
    page.append(packet);
    return page;
}

struct KindCase {
    const char* name;
    std::string head;
    ContainerKind kind;
};

const std::string kAsf("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);

class ContainerKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ContainerKindTest, Magic) {
    const auto head = Of(GetParam().head);
    const ContainerRow* row = ContainerRowOf(Bytes(head));
    EXPECT_EQ(row ? row->kind : ContainerKind::Unknown, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, ContainerKindTest,
    ::testing::Values(
        KindCase{"id3", "ID3\x03"s, ContainerKind::Id3},
        KindCase{"id3_lower", "id3\x04"s, ContainerKind::Id3},
        KindCase{"flac", "fLaC\0\0\0\x22"s, ContainerKind::Flac},
        KindCase{"flac_case", "FLAC\0\0\0\x22"s, ContainerKind::Unknown},
        KindCase{"vorbis", OggPage("\x01vorbis\0\0\0\0"s), ContainerKind::Ogg},
        KindCase{"opus", OggPage("OpusHead\x01\x02"s), ContainerKind::Ogg},
        // A long segment table puts the packet further on.
        KindCase{"opus_after_long_table", OggPage("OpusHead", 200), ContainerKind::Ogg},
        KindCase{"ogg_flac",
                 OggPage("\x7F"
                         "FLAC\x01\x00"s),
                 ContainerKind::Ogg},
        // ffmpeg muxes video ahead of the sound: the reader finds the sound.
        KindCase{"ogg_theora", OggPage("\x80theora"), ContainerKind::Ogg},
        KindCase{"speex", OggPage("Speex   1.2"), ContainerKind::Speex},
        KindCase{"speex_short_of_its_spaces", OggPage("Speex 1.2"), ContainerKind::Unknown},
        KindCase{"mp4_behind_free",
                 "\0\0\0\x08"
                 "free"
                 "\0\0\0\x10"
                 "ftypM4A "s,
                 ContainerKind::Mp4},
        KindCase{"mp4_behind_wide_and_skip",
                 "\0\0\0\x08"
                 "wide"
                 "\0\0\0\x0c"
                 "skip...."
                 "\0\0\0\x10"
                 "ftypM4A "s,
                 ContainerKind::Mp4},
        KindCase{"mp4_behind_mdat",
                 "\0\0\0\x08"
                 "mdat"
                 "\0\0\0\x10"
                 "ftypM4A "s,
                 ContainerKind::Unknown},
        KindCase{"dsdiff", "FRM8\0\0\0\0\0\0\x10\0DSD "s, ContainerKind::Dsdiff},
        KindCase{"frm8_not_dsd", "FRM8\0\0\0\0\0\0\x10\0AIFF"s, ContainerKind::Unknown},
        KindCase{"ogg_cut_in_table", "OggS\0\x02\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x05"s,
                 ContainerKind::Unknown},
        KindCase{"ogg_version_1", "OggS\x01"s, ContainerKind::Unknown},
        KindCase{"m4a",
                 "\0\0\0\x20"
                 "ftypM4A "s,
                 ContainerKind::Mp4},
        KindCase{"ftyp_cut",
                 "\0\0\0\x20"
                 "fty"s,
                 ContainerKind::Unknown},
        KindCase{"asf", kAsf, ContainerKind::Asf},
        KindCase{"asf_one_byte_off",
                 "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6D"s,
                 ContainerKind::Unknown},
        KindCase{"wave", "RIFF\x24\0\0\0WAVEfmt "s, ContainerKind::Wave},
        KindCase{"riff_avi", "RIFF\x24\0\0\0AVI LIST"s, ContainerKind::Unknown},
        KindCase{"aiff",
                 "FORM\0\0\0\x24"
                 "AIFFCOMM"s,
                 ContainerKind::Aiff},
        KindCase{"aifc",
                 "FORM\0\0\0\x24"
                 "AIFCFVER"s,
                 ContainerKind::Aiff},
        KindCase{"form_other",
                 "FORM\0\0\0\x24"
                 "ILBM"s,
                 ContainerKind::Unknown},
        KindCase{"dsf", "DSD \x1C\0\0\0"s, ContainerKind::Dsf},
        KindCase{"wavpack", "wvpk\x20\0\0\0"s, ContainerKind::WavPack},
        KindCase{"mpeg_audio", "\xFF\xFB\x90\x64"s, ContainerKind::Unknown},
        KindCase{"empty", "", ContainerKind::Unknown}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Files read only as far as the tag walk needs: covers of files of any size,
// and tags whose sizes do not agree with the file.
#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

// Lists a song, fetches its picture to memory and extracts it to a folder, and expects the same
// picture from all three. The songs are either a normal tag at the front of a sparse file of
// gigabytes, or small files whose tag size disagrees with the frames behind it. Each case writes
// its song, runs the three calls in turn and removes the song, once per form.
constexpr std::uint32_t kClaimed200MB = 200u * 1000 * 1000;

// A tag header that claims `tagSize`, whatever the frames behind it hold.
ByteString ClaimingTag(std::uint32_t tagSize, const ByteString& frames) {
    ByteString out = TagHeader(3, tagSize);
    Append(out, frames);
    return out;
}

class LargeFiles : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin_.Load());
        ASSERT_TRUE(MakeDirectory(out_));
    }

    ArchiveCalls calls() const { return ArchiveCalls(plugin_, GetParam()); }

    Plugin plugin_;
    ScratchFolder dir_;
    // Initialised from dir_, so it must stay declared after it.
    std::wstring out_ = dir_ / L"out";
};

TEST_P(LargeFiles, CoverIsListedAndFetchedWhateverTheFileSize) {
    const ByteString cover = PictureBytes(500000, 3);
    const ByteString song = SongBytes(cover);
    // The 4 marks a back cover, which must be passed over: damaged expects the cover behind it,
    // damagedWithout an empty picture.
    const ByteString backCover = Frame(3, "APIC", ApicBody(PictureBytes(300000, 5), 4));
    ByteString damaged = ClaimingTag(kClaimed200MB, backCover);
    Append(damaged, Frame(3, "APIC", ApicBody(cover)));
    Append(damaged, MpegFrames(400));
    ByteString damagedWithout = ClaimingTag(kClaimed200MB, backCover);
    Append(damagedWithout, MpegFrames(400));
    // A tag of 40 bytes whose picture frame reaches 5000 bytes into the audio.
    const ByteString intoAudio = PictureBytes(4986, 9);
    // The 40 sets only the claimed size; the frame is written whole, so all 4986 picture bytes are
    // expected back.
    ByteString pastTag = ClaimingTag(40, Frame(3, "APIC", ApicBody(intoAudio)));
    Append(pastTag, MpegFrames(3));

    struct Case {
        const char* label;
        ByteString head;
        std::uint64_t size; // a hole after the head up to here; 0: the head alone
        ByteString picture;
    };
    // The sizes lie around the 32-bit limits: 1 << 31 is negative as a signed value, and (1 << 32)
    // + 300 cut to 32 bits is 300, less than the 500,000-byte cover.
    const std::vector<Case> cases = {
        {"1.9 GB", song, 1900ull * 1000 * 1000, cover},
        {"2 GiB", song, 1ull << 31, cover},
        {"4 GiB and 300 bytes, small in its low 32 bits", song, (1ull << 32) + 300, cover},
        {"4.5 GB", song, 4500ull * 1000 * 1000, cover},
        {"claims 200 MB, holds a back cover and a cover", damaged, 0, cover},
        {"claims 200 MB, holds a back cover only", damagedWithout, 0, {}},
        {"picture frame runs past the tag into the audio", pastTag, 0, intoAudio},
    };
    // Gives each case its own file names, so a picture left in out_ by an earlier case cannot pass
    // for this one.
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring base = L"Large" + std::to_wstring(serial++);
        const std::wstring name = dir_ / (base + L".mp3");
        ASSERT_TRUE(c.size == 0 ? WriteBytes(name, c.head) : WriteSparse(name, c.head, c.size));

        HLOCAL listing = kHostsOwn;
        ASSERT_EQ(calls().List(name, 0, 0, &listing), kSuccess);
        // Takes the block over before the next ASSERT, which would leave the test at once on
        // failure.
        const unique_hlocal ownedListing(listing);
        const std::vector<Entry> entries = calls().Records(listing);
        ASSERT_EQ(entries.size(), 1u);
        // A song without a cover still lists one entry, with both sizes 0.
        EXPECT_EQ(entries[0].filesize, c.picture.size());
        EXPECT_EQ(entries[0].compsize, c.picture.size());

        HLOCAL picture = kHostsOwn;
        ASSERT_EQ(calls().ExtractToMemory(name, 0, &picture), kSuccess);
        const unique_hlocal ownedPicture(picture);
        EXPECT_EQ(BlockBytes(picture), c.picture);

        ASSERT_EQ(calls().Extract(name, 0, out_), kSuccess);
        // The expected optional holds a value even for an empty picture, so an empty optional does
        // not match it.
        EXPECT_EQ(ReadBytes(out_ + L"\\" + base + L".jpg"), std::optional<ByteString>(c.picture));
        // Removed before the next song is written, so the multi-gigabyte files do not pile up.
        EXPECT_TRUE(Remove(name));
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, LargeFiles, ::testing::Values(Form::Wide, Form::Narrow),
                         [](const auto& info) { return std::string(FormName(info.param)); });

} // namespace
} // namespace host

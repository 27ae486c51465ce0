// Names a file system keeps apart, however alike they read, never answer for
// each other through the wide exports: not as the cached archive, not as the
// entry asked for. An entry name in another letter case still selects the
// entry; an archive name in another letter case is listed afresh, since a
// case-sensitive folder may hold both.
#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

struct NameCase {
    const char* label;
    std::wstring listed, asked; // base names
    bool same;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class NameMatching : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override { ASSERT_TRUE(plugin_.Load()); }

    std::wstring Song(const std::wstring& base) const { return dir_ / (base + L".mp3"); }

    // What extraction to memory of entry 0 gives, and the picture then.
    int Fetch(const std::wstring& base, ByteString& picture) const {
        HLOCAL block = kHostsOwn;
        const int result = plugin_->GetFileW(
            Song(base).c_str(), 0, reinterpret_cast<LPCWSTR>(&block), kToMemory, nullptr, 0);
        unique_hlocal owned(block == kHostsOwn ? nullptr : block);
        picture = owned ? BlockBytes(owned.get()) : ByteString{};
        return result;
    }

    int List(const std::wstring& base) const {
        HLOCAL listing = nullptr;
        const int result = plugin_->GetArchiveInfoW(Song(base).c_str(), 0, 0, &listing);
        unique_hlocal owned(listing);
        return result;
    }

    Plugin plugin_;
    ScratchFolder dir_;
    ByteString listedPicture_ = PictureBytes(120, 1);
    ByteString askedPicture_ = PictureBytes(70, 2);
};

TEST_P(NameMatching, TheCacheAndTheRecordQueryAnswerOnlyForTheSameFile) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "as given");
        const std::wstring& listed = swapped ? GetParam().asked : GetParam().listed;
        const std::wstring& asked = swapped ? GetParam().listed : GetParam().asked;
        const bool same = GetParam().same;
        ASSERT_TRUE(WriteBytes(Song(listed), SongBytes(listedPicture_)));
        if (!same) {
            ASSERT_TRUE(WriteBytes(Song(asked), SongBytes(askedPicture_)));
        }

        ASSERT_EQ(List(listed), kSuccess);
        ByteString picture;
        EXPECT_EQ(Fetch(asked, picture), kSuccess);
        EXPECT_EQ(picture, same ? listedPicture_ : askedPicture_);

        // Entry 1 is in no listing: -1, as the asked name is never the
        // cached one and its file was read; the listed name's cache says 2.
        ASSERT_EQ(List(listed), kSuccess);
        HLOCAL block = kHostsOwn;
        EXPECT_EQ(plugin_->GetFileW(Song(asked).c_str(), 1, reinterpret_cast<LPCWSTR>(&block),
                                    kToMemory, nullptr, 0),
                  kNotImplemented);
        ASSERT_EQ(List(listed), kSuccess);
        EXPECT_EQ(plugin_->GetFileW(Song(listed).c_str(), 1, reinterpret_cast<LPCWSTR>(&block),
                                    kToMemory, nullptr, 0),
                  kUnknownFormat);
        EXPECT_EQ(block, kHostsOwn);

        HostRecord record(kWideLayout);
        EXPECT_EQ(plugin_->GetFileInfoW(Song(listed).c_str(), 0, (asked + L".jpg").c_str(), 0,
                                        record.data()),
                  same ? kSuccess : kNotImplemented);
        if (same) {
            EXPECT_EQ(record.Read().filename, listed + L".jpg") << "the listing's own name";
        }

        if (!same) {
            // Not a tag at all: the cached listing of the other file must not
            // make it one.
            ASSERT_TRUE(WriteBytes(Song(asked), MpegFrames(3)));
            ASSERT_EQ(List(listed), kSuccess);
            EXPECT_EQ(Fetch(asked, picture), kUnknownFormat);
            ASSERT_TRUE(Remove(Song(asked)));
        }
        ASSERT_TRUE(Remove(Song(listed)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameMatching,
    ::testing::Values(NameCase{"sharp s and ss", L"Stra\u00dfe", L"Strasse", false},
                      NameCase{"composed and decomposed", L"Caf\u00e9", L"Cafe\u0301", false},
                      NameCase{"soft hyphen", L"Strasse", L"Stras\u00adse", false},
                      NameCase{"byte-order mark", L"Strasse", L"\ufeffStrasse", false},
                      NameCase{"Latin letter case", L"Caf\u00e9", L"CAF\u00c9", true},
                      NameCase{"Cyrillic letter case", L"\u043f\u0435\u0441\u043d\u044f",
                               L"\u041f\u0415\u0421\u041d\u042f", true}));

} // namespace
} // namespace host

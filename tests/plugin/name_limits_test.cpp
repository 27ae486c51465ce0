// Names at and beyond the sizes of the plug-in's buffers and fields: the
// narrow form refuses what it cannot hold, the wide form reads long archive
// names without caching them.
#include <cwctype>

#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

class NameLimits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin_.Load());
        ASSERT_TRUE(MakeDirectory(out_));
    }

    // A name of exactly `length` units for dir\<sub>\<file>: Windows drops
    // the ".\" steps, so the name can be as long as a test needs.
    std::wstring NameOfLength(const std::wstring& file, std::size_t length) {
        const std::size_t fixed = dir_.path().size() + 2 + file.size();
        const std::wstring sub = (length - fixed) % 2 == 1 ? L"p" : L"pq";
        MakeDirectory(dir_ / sub);
        std::wstring name = dir_ / sub + L"\\";
        while (name.size() + file.size() < length)
            name += L".\\";
        name += file;
        EXPECT_EQ(name.size(), length);
        return name;
    }

    Plugin plugin_;
    ScratchFolder dir_;
    ByteString picture_ = PictureBytes(90);
    std::wstring out_ = dir_ / L"out";
};

// Up to 259 units and the zero a name is cached; beyond, the wide form still
// reads the file, the narrow form cannot convert the name and refuses it.
TEST_F(NameLimits, ArchiveNamesBeyondTheNameBuffer) {
    for (const std::size_t length : {259u, 260u, 300u, 1000u}) {
        const std::wstring name = NameOfLength(L"Song.mp3", length);
        const bool fits = length < MAX_PATH;
        for (const Form form : {Form::Wide, Form::Narrow}) {
            SCOPED_TRACE(std::string(FormName(form)) + " " + std::to_string(length));
            const ArchiveCalls calls(plugin_, form);
            ASSERT_TRUE(WriteBytes(name, SongBytes(picture_)));
            const int expected = form == Form::Wide || fits ? kSuccess : kReadError;

            HLOCAL listing = kHostsOwn;
            EXPECT_EQ(calls.List(name, 0, 0, &listing), expected);
            unique_hlocal owned(listing == kHostsOwn ? nullptr : listing);
            if (expected == kSuccess) {
                const std::vector<Entry> entries = calls.Records(listing);
                ASSERT_EQ(entries.size(), 1u);
                EXPECT_EQ(entries[0].filename, L"Song.jpg");
                EXPECT_EQ(entries[0].filesize, picture_.size());
            } else {
                EXPECT_EQ(listing, nullptr);
            }

            HostRecord record(calls.layout());
            EXPECT_EQ(calls.Info(name, 0, L"SONG.JPG", 0, record), expected);
            HLOCAL picture = kHostsOwn;
            EXPECT_EQ(calls.ExtractToMemory(name, 0, &picture), expected);
            unique_hlocal ownedPicture(picture == kHostsOwn ? nullptr : picture);
            EXPECT_EQ(calls.Extract(name, 0, out_), expected);
            EXPECT_EQ(Contents(out_).size(), expected == kSuccess ? 1u : 0u);
            Remove(out_ + L"\\Song.jpg");

            // With the file gone only a cached listing answers: 2 when the
            // name was cached, 6 when the file had to be read again.
            ASSERT_TRUE(Remove(name));
            EXPECT_EQ(calls.ExtractToMemory(name, 1, &picture), fits ? kUnknownFormat : kReadError);
        }
    }
}

// The entry's name comes back in the record's 200-unit field, so no name of
// 200 units or more can match; such a name is refused before anything is
// written.
TEST_F(NameLimits, EntryNamesBeyondTheRecordField) {
    const std::wstring base = L"E" + std::wstring(194, L'e');
    const std::wstring listed = base + L".jpg"; // 199 units: the longest an entry has
    const std::wstring name = dir_ / (base + L".mp3");
    ASSERT_TRUE(WriteBytes(name, SongBytes(picture_)));

    std::wstring upper = listed;
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(::towupper(c));
    struct Case {
        std::wstring entry;
        int expected;
    };
    const std::vector<Case> cases = {
        {upper, kSuccess},
        {upper + L"X", kNotImplemented},
        {std::wstring(260, L'a'), kNotImplemented},
        {std::wstring(1000, L'a'), kNotImplemented},
    };
    for (const Form form : {Form::Wide, Form::Narrow}) {
        const ArchiveCalls calls(plugin_, form);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(FormName(form)) + " " + std::to_string(c.entry.size()));
            HostRecord record(calls.layout());
            const HostRecord before = record;
            ASSERT_EQ(calls.Info(name, 0, c.entry, 0, record), c.expected);
            if (c.expected == kSuccess) {
                const Entry entry = record.Read();
                EXPECT_EQ(entry.filename, listed);
                EXPECT_TRUE(entry.terminated);
            } else {
                EXPECT_EQ(record.bytes(), before.bytes()) << "the host's record was written";
            }
        }
    }
}

// A destination the narrow form cannot convert whole is refused; cut short it
// would name another folder.
TEST_F(NameLimits, NarrowDestinationsBeyondTheNameBuffer) {
    const std::wstring name = dir_ / L"Song.mp3";
    ASSERT_TRUE(WriteBytes(name, SongBytes(picture_)));
    std::wstring dest = out_;
    while (dest.size() < 300)
        dest += L"\\.";
    std::string narrow = ToAnsi(dest);
    EXPECT_EQ(plugin_->GetFile(ToAnsi(name).c_str(), 0, narrow.data(), 0, nullptr, 0), kWriteError);
    EXPECT_TRUE(Contents(out_).empty());
    EXPECT_EQ(Contents(dir_.path()), (std::vector<std::wstring>{L"Song.mp3", L"out"}));
}

} // namespace
} // namespace host

// Several host threads calling every export at once, while the listing calls
// among them keep clearing the cache that the extractions read.
#include <cwctype>
#include <mutex>
#include <thread>

#include "tests/plugin/plugin_host.h"
#include "tests/support/countdown.h"
#include "tests/support/expected_results.h"

namespace host {
namespace {

// What one archive must yield: kind selects the expected result code, name is the full path, and
// entry is the name its picture is listed under. The picture stays empty for every kind but Cover.
struct Archive {
    FileKind kind;
    std::wstring name;
    std::wstring entry;
    ByteString picture;
};

// The threads share one plug-in and the archives, which are filled in SetUp and only read
// afterwards. The error list is the one fixture member they write, and it is guarded by
// errorsLock_.
class HostThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin_.Load());
        // More covers than the cache has slots, so insertions also replace.
        for (int i = 0; i < 20; ++i) {
            // Sizes run from 40 bytes for Cover0 to 363 for Cover19, all different, so a picture
            // served for the wrong archive shows up by its size alone.
            const std::wstring base = L"Cover" + std::to_wstring(i);
            ByteString picture =
                PictureBytes(40 + 17 * static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
            ASSERT_TRUE(WriteBytes(dir_ / (base + L".mp3"), SongBytes(picture)));
            archives_.push_back(
                {FileKind::Cover, dir_ / (base + L".mp3"), base + L".jpg", picture});
        }
        ASSERT_TRUE(WriteBytes(dir_ / L"Silent.mp3", SongWithoutPicture()));
        archives_.push_back({FileKind::NoPicture, dir_ / L"Silent.mp3", L"Silent.jpg", {}});
        ASSERT_TRUE(WriteBytes(dir_ / L"Audio.mp3", MpegFrames(3)));
        archives_.push_back({FileKind::NotMp3, dir_ / L"Audio.mp3", L"Audio.jpg", {}});
        // No file is written for this one, so its path leads nowhere.
        archives_.push_back({FileKind::Missing, dir_ / L"Missing.mp3", L"Missing.jpg", {}});
    }

    // Threads only collect their messages here. The test reports them after all threads have
    // ended.
    void Fail(const std::string& what) {
        std::lock_guard<std::mutex> held(errorsLock_);
        errors_.push_back(what);
    }
    // The substr drops the scratch folder and its separator from the message, which requires every
    // archive's name to lie below dir_.
    void Check(bool ok, int thread, const char* call, const Archive& archive, int result) {
        if (!ok)
            Fail("thread " + std::to_string(thread) + ": " + call + " on " +
                 ToAnsi(archive.name.substr(dir_.path().size() + 1)) + " gave " +
                 std::to_string(result));
    }

    void Run(int thread, unsigned seed);

    Plugin plugin_;
    ScratchFolder dir_;
    std::vector<Archive> archives_;
    std::mutex errorsLock_;
    std::vector<std::string> errors_;
};

void HostThreads::Run(int thread, unsigned seed) {
    // A folder per thread lets each one demand that it is empty after every extraction. In a
    // shared folder, another thread's file would break that check.
    const std::wstring out = dir_ / (L"out" + std::to_wstring(thread));
    MakeDirectory(out);
    const HLOCAL untouched = kHostsOwn;
    for (int i = 0; i < 150; ++i) {
        // Unsigned overflow wraps, so a seed repeats the same choices on each run, though not the
        // same interleaving. The picks below skip the low bits, which cycle quickly in such a
        // generator: the lowest merely alternates.
        seed = seed * 1103515245u + 12345u;
        const Archive& a = archives_[(seed >> 8) % archives_.size()];
        const ArchiveCalls calls(plugin_, (seed >> 20) % 2 ? Form::Wide : Form::Narrow);
        const int expected = ExpectedResult(a.kind);
        switch ((seed >> 24) % 7) {
        case 0: {
            HLOCAL listing = untouched;
            const int r = calls.List(a.name, 0, 0, &listing);
            // The block is owned only on success. Otherwise the variable holds null or the
            // starting marker, and the marker must not be freed.
            unique_hlocal owned(r == kSuccess ? listing : nullptr);
            bool ok = r == expected;
            if (r == kSuccess) {
                const std::vector<Entry> entries = calls.Records(listing);
                ok = ok && entries.size() == 1 && entries[0].filename == a.entry &&
                     entries[0].filesize == a.picture.size();
            } else {
                ok = ok && listing == nullptr;
            }
            Check(ok, thread, "list", a, r);
            break;
        }
        case 1: {
            HostRecord record(calls.layout());
            // The entry is asked for in capitals, such as COVER7.JPG, and the record must still
            // return the listed spelling, Cover7.jpg.
            std::wstring asked = a.entry;
            for (wchar_t& c : asked)
                c = static_cast<wchar_t>(std::towupper(c));
            const int r = calls.Info(a.name, 0, asked, 0, record);
            // The guard is checked whatever the result, so a failing call may not write past its
            // record either.
            bool ok = r == expected && record.GuardIntact();
            if (r == kSuccess)
                ok = ok && record.Read().filename == a.entry &&
                     record.Read().compsize == a.picture.size();
            Check(ok, thread, "record", a, r);
            break;
        }
        case 2: {
            HLOCAL block = untouched;
            const int r = calls.ExtractToMemory(a.name, 0, &block);
            unique_hlocal owned(r == kSuccess ? block : nullptr);
            bool ok = r == expected;
            if (r == kSuccess)
                ok = ok && BlockBytes(block) == a.picture;
            else
                ok = ok && block == untouched;
            Check(ok, thread, "extract to memory", a, r);
            break;
        }
        case 3: {
            // No entry at position 1: -1 from a fresh listing, 2 from a cached one.
            HLOCAL block = untouched;
            // Other threads' listing calls decide whether the cache still holds this archive, so
            // for a good song both codes are valid. The other kinds have just one. Success is
            // never right here, so nothing is owned.
            const int r = calls.ExtractToMemory(a.name, 1, &block);
            const bool ok = expected == kSuccess ? (r == kNotImplemented || r == kUnknownFormat)
                                                 : r == expected;
            Check(ok && block == untouched, thread, "extract position 1", a, r);
            break;
        }
        case 4: {
            const int r = calls.Extract(a.name, 0, out);
            bool ok = r == expected;
            if (r == kSuccess) {
                const std::wstring written = out + L"\\" + a.entry;
                // Remove runs only when the bytes match, and it must come before the Contents
                // check below. It also clears the way for this thread's next extraction of the
                // same cover.
                ok = ok && ReadBytes(written) == a.picture && Remove(written);
            }
            Check(ok && Contents(out).empty(), thread, "extract to folder", a, r);
            break;
        }
        case 5: {
            wchar_t text[32] = {};
            char narrow[32] = {};
            const int w = plugin_->GetPluginInfoW(1, text, 32);
            const int n = plugin_->GetPluginInfo(2, narrow, 32);
            // These texts do not depend on the archive, which only labels the message. The 16 is
            // the length of "vellic by Zarvik" without its closing zero.
            Check(w == 16 && std::wstring(text) == L"vellic by Zarvik" && n == 5 &&
                      std::string(narrow) == "*.mp3",
                  thread, "plug-in info", a, w);
            break;
        }
        default: {
            const char tag[] = "ID3\3\0\0\0\0", audio[] = "\xFF\xFB\x90\x64\0\0\0\0";
            // No file name is given, so the answer has to come from the bytes: yes for those
            // beginning with an ID3 tag, no for bare audio.
            const int yes = plugin_->IsSupportedW(nullptr, reinterpret_cast<std::uintptr_t>(tag));
            const int no = plugin_->IsSupported(nullptr, reinterpret_cast<std::uintptr_t>(audio));
            Check(yes == 1 && no == 0, thread, "probe", a, yes);
            break;
        }
        }
    }
}

TEST_F(HostThreads, EveryExportAtOnceGivesOnlyValidConsistentResults) {
    constexpr int kThreads = 8;
    Countdown start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it. start is captured by reference and outlives the
        // threads, which are joined below.
        threads.emplace_back([this, t, &start] {
            start.ArriveAndWait();
            // Multiplying by an odd constant modulo 2^32 keeps the eight seeds distinct, so the
            // threads follow different sequences.
            Run(t, 0x9E3779B9u * static_cast<unsigned>(t + 1));
        });
    }
    // Joining first makes it correct to read errors_ below without the lock.
    for (std::thread& thread : threads)
        thread.join();

    // At most 20 messages are printed, and the check after the loop gives the full count.
    for (std::size_t i = 0; i < errors_.size() && i < 20; ++i)
        ADD_FAILURE() << errors_[i];
    EXPECT_TRUE(errors_.empty()) << errors_.size() << " wrong results";
}

} // namespace
} // namespace host

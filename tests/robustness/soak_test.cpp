// Eight host threads hammer the loaded plug-in with listings, record queries
// and extractions over fifty files while the listing exports keep clearing
// the shared cache. Every answer must fit its file, the process's private
// memory must come back to where a warm-up left it, and no file stays open.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/split_mix.h"
#include "tests/robustness/watchdog.h"
#include "tests/support/archive_calls.h"
#include "tests/support/countdown.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/process_memory.h"
#include "tests/support/record_checks.h"
#include "tests/support/reference_answers.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_host.h"

namespace {

using namespace std::chrono_literals;
using host::Form;

// Plans a set of small files, writes them to a scratch folder and works out from the same bytes,
// without the plug-in, what each should answer. Workers, one per thread, then draw a file and a
// weighted operation at random, make the call and compare the result code, block, record or
// written file with that reference. Faults stay inside each worker until its thread has been
// joined. Countdowns split the run into warm-up, first memory reading, soak, second reading and
// release, and the files are tested for open handles last.
constexpr int kThreads = 8;
// Both call counts are per thread: eight threads make 8,000 calls in the warm-up and 80,000 in the
// soak.
constexpr int kWarmUpCalls = 1000;
constexpr int kSoakCalls = 10000;
constexpr std::uint64_t kSeed = 0x50A'C0FFEEull;
// Heap pages touched by eight threads' buffers settle during the warm-up; a
// leak of even a few bytes a call over the soak's 80,000 calls exceeds this.
constexpr SIZE_T kLeakMargin = 2u << 20;

// One file on disk with its expected answers. The defaults, Missing and no picture, are what a
// file that was not written keeps. Workers share these objects unlocked, so they must not change
// once the threads run.
struct SoakFile {
    std::wstring path;
    std::string narrowPath;
    std::wstring entry;
    FileKind kind = FileKind::Missing;
    ByteString picture; // as the locator finds it in the file's bytes
};

// The recipe for one file, before anything is on disk. An empty byte string differs from none: the
// first gives a file of zero length, the second gives no file.
struct FilePlan {
    std::wstring name;
    std::wstring entry;
    std::optional<ByteString> bytes; // none: the file is never created
};

// Keeps the order of the parts, which matters here: the tag has to come before the MPEG frames for
// the file to begin with its "ID3" mark.
ByteString Joined(std::initializer_list<ByteString> parts) {
    ByteString out;
    for (const ByteString& part : parts)
        Append(out, part);
    return out;
}

// Builds the plans in groups, from plain covers to odd tags, files without a tag and a path that
// does not exist. All of them land in one folder, so names must differ by more than case;
// otherwise a later file would overwrite an earlier one whose expected picture stays in the list.
std::vector<FilePlan> FilePlans() {
    std::vector<FilePlan> plans;
    const std::size_t sizes[] = {1,    10,   100,   333,   1000,  2500,
                                 4096, 9000, 16384, 24000, 32000, 40000};
    // Twelve sizes over 24 files use each size twice, for i and i + 12. Files 1 and 13 both ask
    // for 10 bytes, but with a different second argument to PictureBytes.
    for (int i = 0; i < 24; ++i) {
        const std::wstring stem = L"cover-" + std::to_wstring(i);
        const ByteString picture =
            PictureBytes(sizes[i % std::size(sizes)], static_cast<std::uint8_t>(i));
        plans.push_back({stem + L".mp3", stem + L".jpg",
                         Joined({CoverTag(picture, "Track " + std::to_string(i)), MpegFrames(2)})});
    }
    // The step of five spreads six files over the size table: i = 0 to 5 picks 1, 2500, 32000,
    // 333, 16384 and 10 bytes. The second argument starts at 100, apart from the 0 to 23 used
    // above.
    for (int i = 0; i < 6; ++i) {
        const std::wstring stem = L"pic22-" + std::to_wstring(i);
        const ByteString frames =
            Joined({Frame22("TT2", TextFrameBody("Old")),
                    Frame22("PIC", PicBody(PictureBytes(sizes[(i * 5) % std::size(sizes)],
                                                        static_cast<std::uint8_t>(100 + i)),
                                           static_cast<std::uint8_t>(i)))});
        plans.push_back(
            {stem + L".mp3", stem + L".jpg", Joined({Tag(2, frames, 16), MpegFrames(1)})});
    }
    // The two pictures are asked for with different sizes, 700 against 1200 to 1500, so an answer
    // taken from the wrong frame cannot match the expected bytes.
    for (int i = 0; i < 4; ++i) {
        const std::wstring stem = L"two-covers-" + std::to_wstring(i);
        const ByteString frames = Joined(
            {Frame(3, "APIC", ApicBody(PictureBytes(700, 7), 4)),
             Frame(3, "APIC", ApicBody(PictureBytes(1200 + 100 * i, 9), 0, "image/png", "front"))});
        plans.push_back(
            {stem + L".mp3", stem + L".jpg", Joined({Tag(3, frames, 8), MpegFrames(1)})});
    }
    // Names whose entry name is worth getting right under load.
    plans.push_back({L"Song.Title.mp3", L"Song.Title.jpg",
                     Joined({CoverTag(PictureBytes(512, 3)), MpegFrames(1)})});
    // The upper-case extension gives way to a lower-case one in the entry name, while the stem
    // keeps its case.
    plans.push_back(
        {L"LOUD.MP3", L"LOUD.jpg", Joined({CoverTag(PictureBytes(2048, 4)), MpegFrames(1)})});

    // Tagged, but without a picture the locator accepts.
    plans.push_back(
        {L"title-only.mp3", L"title-only.jpg",
         Joined({Tag(3, Frame(3, "TIT2", TextFrameBody("Plain")), 32), MpegFrames(1)})});
    plans.push_back(
        {L"v24.mp3", L"v24.jpg", Tag(4, Frame(4, "APIC", ApicBody(PictureBytes(300, 5))), 8)});
    plans.push_back({L"back-only.mp3", L"back-only.jpg",
                     Tag(3, Frame(3, "APIC", ApicBody(PictureBytes(300, 6), 4)), 8)});
    plans.push_back({L"empty-tag.mp3", L"empty-tag.jpg", Joined({TagHeader(3, 0), MpegFrames(1)})});
    plans.push_back(
        {L"empty-picture.mp3", L"empty-picture.jpg", Tag(3, Frame(3, "APIC", ApicBody({})), 8)});
    plans.push_back({L"lower-pic.mp3", L"lower-pic.jpg",
                     Tag(2, Frame22("pic", PicBody(PictureBytes(90, 2))), 4)});
    // Byte 9 is the last of the four size bytes in an ID3v2 header, each holding seven bits, so
    // the change below replaces only the lowest seven bits of the declared size. The frame's own
    // bytes stay in the file.
    ByteString beyond = Tag(3, Frame(3, "APIC", ApicBody(PictureBytes(400, 8))));
    beyond[9] = 5; // the tag ends before the frame
    plans.push_back({L"frame-beyond-tag.mp3", L"frame-beyond-tag.jpg", beyond});
    // Halving the finished bytes keeps the header and loses the end of the data. The name has no
    // extension to replace, so the entry is the whole name with .jpg added.
    ByteString cut = CoverTag(PictureBytes(5000, 1));
    cut.resize(cut.size() / 2);
    plans.push_back({L"cut-short", L"cut-short.jpg", cut});

    // Not archives of the plug-in: no "ID3" at the start, or under 8 bytes.
    plans.push_back({L"empty.mp3", L"empty.jpg", ByteString{}});
    plans.push_back({L"five.mp3", L"five.jpg", ByteString{'I', 'D', '3', 3, 0}});
    // Seven bytes is the longest a file can be and still fall short of the eight-byte minimum.
    plans.push_back({L"seven.mp3", L"seven.jpg", ByteString{'I', 'D', '3', 3, 0, 0, 0}});
    plans.push_back({L"untagged.mp3", L"untagged.jpg", MpegFrames(3)});
    // The size field of a RIFF header counts what follows its first eight bytes: 64 - 8 = 56,
    // which is 0x38. The literal contains zero bytes, so its length, 16, has to be given outright.
    ByteString riff(64, 0);
    std::copy_n("RIFF\x38\0\0\0WAVEfmt ", 16, riff.begin());
    plans.push_back({L"wave.mp3", L"wave.jpg", riff});
    plans.push_back({L"noise.mp3", L"noise.jpg", PictureBytes(1000, 77)});
    // Differs from a tag header in one character, and the 100 bytes that follow agree with the
    // size given to it, so the mark alone has to rule the file out.
    plans.push_back(
        {L"id2.mp3", L"id2.jpg", Joined({TagHeader(3, 100, 0, "ID2"), ByteString(100, 0)})});

    plans.push_back({L"missing.mp3", L"missing.jpg", std::nullopt});
    return plans;
}

// Writes each plan and pairs it with its reference answer. A failed write is recorded but does not
// stop the loop. The plan without bytes still gets an entry, so the workers also call the plug-in
// with a path that does not exist.
std::vector<SoakFile> WriteFiles(const ScratchFolder& folder) {
    std::vector<SoakFile> files;
    for (const FilePlan& plan : FilePlans()) {
        SoakFile file;
        file.path = folder / plan.name;
        file.narrowPath = ToAnsi(file.path);
        file.entry = plan.entry;
        if (plan.bytes) {
            EXPECT_TRUE(WriteBytes(file.path, *plan.bytes)) << ToAnsi(plan.name);
            ReferenceAnswer reference = ReferenceFor(*plan.bytes);
            file.kind = reference.kind;
            file.picture = std::move(reference.picture);
        }
        files.push_back(std::move(file));
    }
    return files;
}

// What a listing or record query on the file answers.
int Listed(const SoakFile& file) {
    return ExpectedResult(file.kind);
}

// Goes by the expected result and not by the bytes: a file whose listing should fail counts as
// untagged here, even if it starts with a tag.
bool Tagged(const SoakFile& file) {
    return Listed(file) == 0;
}

// One host thread: its own folder for extractions, its own random stream,
// and the faults it saw, reported by the main thread.
class Worker {
public:
    // The plug-in, the files and the watchdog are held by reference and must outlive the worker.
    // Adding the index to the seed gives each thread its own repeatable draws, though how the
    // threads interleave still varies. narrowFolder_ is converted from folder_, so folder_ has to
    // stay declared before it.
    Worker(const LoadedPlugin& plugin, const std::vector<SoakFile>& files, std::wstring folder,
           int index, Watchdog& watchdog)
        : plugin_(plugin), wide_(plugin, Form::Wide), narrow_(plugin, Form::Narrow), files_(files),
          folder_(std::move(folder)), narrowFolder_(ToAnsi(folder_)),
          rng_(kSeed + static_cast<std::uint64_t>(index)), watchdog_(watchdog) {}

    void Calls(int count);

    // Read without a lock, so call this and FaultCount only after the worker's thread has been
    // joined.
    const std::vector<std::string>& Faults() const { return faults_; }
    int FaultCount() const { return faultCount_; }

private:
    using Call = void (Worker::*)(const SoakFile&);
    // The weight is a share relative to the sum over the table, not a percentage. The name is also
    // what the watchdog prints if the call faults.
    struct Operation {
        const char* name;
        Call call;
        int weight;
    };
    // Has no bound here, so code that loops over the table must come after its definition below,
    // as Calls does.
    static const Operation kOperations[];

    // Checks both outcomes: a listing that succeeds must describe the expected picture and entry,
    // and one that fails must leave the handle empty.
    void ListWide(const SoakFile& file) {
        unique_hlocal listing;
        const int code = plugin_.GetArchiveInfoW(file.path.c_str(), 0, 0, listing.put());
        Code(file, "GetArchiveInfoW", code, {Listed(file)});
        if (code == 0)
            CheckListing(listing.get(), Form::Wide, Wants(file), Expecter(file));
        else
            Expect(file, !listing, "GetArchiveInfoW left a block behind a failure");
    }

    void ListNarrow(const SoakFile& file) {
        unique_hlocal listing;
        const int code = plugin_.GetArchiveInfo(file.narrowPath.c_str(), 0, 0, listing.put());
        Code(file, "GetArchiveInfo", code, {Listed(file)});
        if (code == 0)
            CheckListing(listing.get(), Form::Narrow, Wants(file), Expecter(file));
    }

    // The probe at offset 1 fails, unless another thread cached the listing
    // between this call's clear and its look-up.
    void ListAtOffset(const SoakFile& file) {
        unique_hlocal listing;
        const int code = plugin_.GetArchiveInfoW(file.path.c_str(), 1, 0, listing.put());
        CodeWhenTagged(file, "GetArchiveInfoW offset 1", code, {0, 2});
        if (code == 0)
            CheckListing(listing.get(), Form::Wide, Wants(file), Expecter(file));
    }

    // Asks for the entry in a random mix of cases, while the record is checked against the plain
    // spelling. The look-up therefore has to ignore case.
    void RecordWide(const SoakFile& file) {
        host::HostRecord info(host::kWideLayout, 0);
        const std::wstring asked = MixCase(file.entry);
        const int code = plugin_.GetFileInfoW(file.path.c_str(), 0, asked.c_str(), 0, info.data());
        Code(file, "GetFileInfoW", code, {Listed(file)});
        if (code == 0)
            CheckRecord(info.Read(), Form::Wide, Wants(file), "GetFileInfoW", Expecter(file));
    }

    void RecordNarrow(const SoakFile& file) {
        host::HostRecord info(host::kNarrowLayout, 0);
        const std::string entry = ToAnsi(file.entry);
        const int code =
            plugin_.GetFileInfo(file.narrowPath.c_str(), 0, entry.c_str(), 0, info.data());
        Code(file, "GetFileInfo", code, {Listed(file)});
        if (code == 0)
            CheckRecord(info.Read(), Form::Narrow, Wants(file), "GetFileInfo", Expecter(file));
    }

    void RecordByPosition(const SoakFile& file) {
        host::HostRecord info(host::kWideLayout, 0);
        // The position goes in through the same record that receives the answer, so it has to be
        // set before the call.
        info.SetPosition(0);
        const int code = plugin_.GetFileInfoW(file.path.c_str(), 0, L"", 0, info.data());
        Code(file, "GetFileInfoW by position", code, {Listed(file)});
        if (code == 0)
            CheckRecord(info.Read(), Form::Wide, Wants(file), "GetFileInfoW by position",
                        Expecter(file));
    }

    // -1 from a listing this call built; 2 when another thread's listing
    // answered from the cache.
    void RecordOfNoEntry(const SoakFile& file) {
        host::HostRecord info(host::kWideLayout, 0);
        // No plan has an entry of this name, so success is not among the answers allowed for a
        // tagged file.
        const int code = plugin_.GetFileInfoW(file.path.c_str(), 0, L"nothing.jpg", 0, info.data());
        CodeWhenTagged(file, "GetFileInfoW of no entry", code, {-1, 2});
    }

    void ExtractToMemory(const SoakFile& file) {
        unique_hlocal block;
        const int code = wide_.ExtractToMemory(file.path, 0, block.put());
        CheckBlock(file, "GetFileW to memory", code, block);
    }

    void ExtractToMemoryNarrow(const SoakFile& file) {
        unique_hlocal block;
        const int code = narrow_.ExtractToMemory(file.path, 0, block.put());
        CheckBlock(file, "GetFile to memory", code, block);
    }

    // The other extractions ask for position 0. Position 1 has to fail for every file, tagged or
    // not, which is why the block is checked without looking at the code.
    void ExtractPosition1(const SoakFile& file) {
        unique_hlocal block;
        const int code = wide_.ExtractToMemory(file.path, 1, block.put());
        CodeWhenTagged(file, "GetFileW position 1", code, {-1, 2});
        Expect(file, !block, "GetFileW position 1 delivered a block");
    }

    // Writes into this worker's own folder, so two threads extracting the same entry at once do
    // not touch each other's output.
    void ExtractToFolder(const SoakFile& file) {
        const int code = plugin_.GetFileW(file.path.c_str(), 0, folder_.c_str(), 0, nullptr, 0);
        CheckExtracted(file, "GetFileW to a folder", code);
    }

    void ExtractToFolderNarrow(const SoakFile& file) {
        // The narrow export takes its destination as a mutable pointer, so it gets a copy and
        // narrowFolder_ stays as it was for later calls.
        std::string dest = narrowFolder_;
        const int code = plugin_.GetFile(file.narrowPath.c_str(), 0, dest.data(), 0, nullptr, 0);
        CheckExtracted(file, "GetFile to a folder", code);
    }

    // Draws a flag from 1 to 7, so at least one of the low three bits is set. The answer must be
    // -1 whichever file was drawn, even the one that does not exist, so the flag outweighs the
    // state of the file.
    void RefusedInput(const SoakFile& file) {
        const unsigned int flag = 1 + static_cast<unsigned int>(rng_.Below(7));
        unique_hlocal block;
        const int listed = plugin_.GetArchiveInfoW(file.path.c_str(), 0, flag, block.put());
        Code(file, "GetArchiveInfoW with an input kind", listed, {-1});
        const int extracted = wide_.ExtractToMemory(file.path, 0, block.put(), flag | kToMemory);
        Code(file, "GetFileW with an input kind", extracted, {-1});
        Expect(file, !block, "a refused call delivered a block");
    }

    // Shared by both memory extractions. The handle is tested before its bytes are read, so a
    // success without a block is recorded as a fault and not dereferenced.
    void CheckBlock(const SoakFile& file, const char* call, int code, const unique_hlocal& block) {
        Code(file, call, code, {Listed(file)});
        if (code == 0)
            Expect(file, block && BlockBytes(block.get()) == file.picture,
                   std::string(call) + ": not the file's picture");
        else
            Expect(file, !block, std::string(call) + ": a block behind a failure");
    }

    // Compares what is on disk with the result code, then deletes it. The deletion does two jobs:
    // it fails if a handle without delete sharing is still open, and it clears the folder, so that
    // a later failing call on the same entry is not blamed for an old file.
    void CheckExtracted(const SoakFile& file, const char* call, int code) {
        Code(file, call, code, {Listed(file)});
        const std::wstring written = folder_ + L"\\" + file.entry;
        const auto bytes = ReadBytes(written);
        if (code == 0)
            Expect(file, bytes && *bytes == file.picture,
                   std::string(call) + ": the file does not hold the picture");
        else
            Expect(file, !bytes, std::string(call) + ": a file behind a failure");
        if (bytes)
            Expect(file, ::DeleteFileW(written.c_str()),
                   std::string(call) + ": the written file is still open");
    }

    static RecordWants Wants(const SoakFile& file) {
        return {.pictureSize = file.picture.size(), .entry = file.entry, .zeroPathAndCrc = true};
    }
    // The sink refers to this worker and to the file, so it may be used only while both exist;
    // here it is passed straight into a check.
    FaultSink Expecter(const SoakFile& file) {
        return [this, &file](bool ok, const std::string& fault) { Expect(file, ok, fault); };
    }

    // Flips bit 0x20 of about half the ASCII letters: 'j' (0x6A) becomes 'J' (0x4A). The bound of
    // 0x80 keeps the argument of isalpha in its valid range. One number is drawn for each
    // character, letter or not, so the draws used depend only on the length.
    std::wstring MixCase(std::wstring text) {
        for (wchar_t& c : text) {
            if (rng_.Below(2) == 0 && c < 0x80 && std::isalpha(static_cast<int>(c)))
                c = static_cast<wchar_t>(c ^ 0x20);
        }
        return text;
    }

    // Records at most one fault for a result: an undocumented code returns early and is not
    // reported again as unexpected.
    void Code(const SoakFile& file, const char* call, int code,
              std::initializer_list<int> allowed) {
        if (!IsDocumentedResult(code)) {
            Expect(file, false,
                   std::string(call) + ": undocumented result " + std::to_string(code));
            return;
        }
        if (std::find(allowed.begin(), allowed.end(), code) == allowed.end())
            Expect(file, false, std::string(call) + ": unexpected result " + std::to_string(code));
    }

    // A tagged file's answer may depend on another thread's listing; any
    // other file answers as a listing does.
    void CodeWhenTagged(const SoakFile& file, const char* call, int code,
                        std::initializer_list<int> tagged) {
        if (Tagged(file))
            Code(file, call, code, tagged);
        else
            Code(file, call, code, {Listed(file)});
    }

    // Counts every fault but keeps the text of the first ten; the eleventh only raises the count.
    // The cap also limits how much stored text a failing run adds between the two memory readings.
    void Expect(const SoakFile& file, bool ok, const std::string& fault) {
        if (ok)
            return;
        if (++faultCount_ <= kKeptFaults)
            faults_.push_back(ToAnsi(file.path) + ": " + fault);
    }

    static constexpr int kKeptFaults = 10;

    const LoadedPlugin& plugin_;
    host::ArchiveCalls wide_;
    host::ArchiveCalls narrow_;
    const std::vector<SoakFile>& files_;
    std::wstring folder_;
    std::string narrowFolder_;
    // Used only by the thread running this worker, so it needs no lock. The stream runs on from
    // the warm-up into the soak and does not start again.
    Rng rng_;
    Watchdog& watchdog_;
    std::vector<std::string> faults_;
    int faultCount_ = 0;
};

// Extractions dominate, as in a viewer; the listing calls keep clearing the
// cache under the extractions of the other threads.
const Worker::Operation Worker::kOperations[] = {
    {"list", &Worker::ListWide, 10},
    {"list narrow", &Worker::ListNarrow, 4},
    {"list at offset 1", &Worker::ListAtOffset, 3},
    {"record", &Worker::RecordWide, 6},
    {"record narrow", &Worker::RecordNarrow, 3},
    {"record by position", &Worker::RecordByPosition, 3},
    {"record of no entry", &Worker::RecordOfNoEntry, 2},
    {"extract to memory", &Worker::ExtractToMemory, 25},
    {"extract to memory narrow", &Worker::ExtractToMemoryNarrow, 6},
    {"extract position 1", &Worker::ExtractPosition1, 4},
    {"extract to a folder", &Worker::ExtractToFolder, 10},
    {"extract to a folder narrow", &Worker::ExtractToFolderNarrow, 4},
    {"refused input", &Worker::RefusedInput, 2},
};

// Picks an operation by walking the table and subtracting weights. They add up to 82, so a draw of
// 20 loses 10, 4 and 3 on the way, and the 3 left is below the 6 of "record", which is called. The
// draw is below the total, so the walk stops inside the table.
void Worker::Calls(int count) {
    int total = 0;
    for (const Operation& op : kOperations)
        total += op.weight;
    for (int i = 0; i < count; ++i) {
        const SoakFile& file = files_[rng_.Below(files_.size())];
        int pick = static_cast<int>(rng_.Below(static_cast<std::size_t>(total)));
        const Operation* op = kOperations;
        while (pick >= op->weight) {
            pick -= op->weight;
            ++op;
        }
        // The tick comes before the call, so the stall time counts from the start of the latest
        // call on any thread. NoteCall keeps bare pointers: the name is a literal and the path
        // belongs to the file list, which outlives the threads.
        watchdog_.Tick();
        Watchdog::NoteCall(op->name, file.narrowPath.c_str());
        (this->*(op->call))(file);
    }
}

// A handle the plug-in left open on a file keeps others from opening it
// exclusively; Wine reports no handle count, but it does enforce sharing.
bool OpenedExclusively(const std::wstring& path) {
    // A share mode of 0 makes the open fail while any other handle to the file exists.
    // OPEN_EXISTING creates nothing, so an absent file fails as well, and callers have to leave it
    // out.
    const unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    return static_cast<bool>(file);
}

// The order of the locals matters, since they are destroyed in reverse: threads are joined before
// the countdowns, workers, plug-in, watchdog and files they use go away, and the folder is removed
// last. The watchdog starts before the plug-in is loaded, so a hang while loading is caught too.
TEST(Soak, EightThreadsOverFiftyFiles) {
    ScratchFolder folder(L"vellic-soak");
    const std::vector<SoakFile> files = WriteFiles(folder);
    Watchdog watchdog(60s);
    const LoadedPlugin plugin = LoadPlugin(PluginPath());
    ASSERT_TRUE(HasArchiveExports(plugin))
        << "cannot load the plug-in from " << ToAnsi(PluginPath());

    // All workers exist before the first thread starts, and each is allocated separately, so the
    // pointers given to the threads stay valid.
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.push_back(std::make_unique<Worker>(
            plugin, files, folder.MakeSubfolder(L"thread-" + std::to_wstring(t)), t, watchdog));

    // The threads stay alive and idle at both measurements, so their stacks
    // count the same both times.
    Countdown warmedUp(kThreads);
    // A countdown of one serves as a gate: all the threads wait on it and a single step by the
    // main thread lets them through. finish works the same way.
    Countdown soak(1);
    Countdown soaked(kThreads);
    Countdown finish(1);
    std::vector<std::jthread> threads;
    for (auto& worker : workers) {
        // The worker's pointer is copied into the lambda because the loop variable moves on, while
        // the countdowns are captured by reference and must outlive the threads.
        threads.emplace_back([&, w = worker.get()] {
            w->Calls(kWarmUpCalls);
            warmedUp.CountDown();
            soak.Wait();
            w->Calls(kSoakCalls);
            soaked.CountDown();
            finish.Wait();
        });
    }
    warmedUp.Wait();
    // Read while every thread waits at the soak gate. Opening the gate first would mix soak
    // allocations into the starting value.
    const SIZE_T privateBefore = PrivateBytes();
    soak.CountDown();
    soaked.Wait();
    const SIZE_T privateAfter = PrivateBytes();
    finish.CountDown();
    // Clearing the vector joins the threads. It has to follow the release of finish, since a
    // thread waiting there would not end and the join would block. After it the workers' faults
    // can be read without a lock.
    threads.clear();

    for (int t = 0; t < kThreads; ++t) {
        const Worker& w = *workers[t];
        if (w.FaultCount() == 0)
            continue;
        std::string message = "thread " + std::to_string(t) + ": " +
                              std::to_string(w.FaultCount()) + " faults, the first ones:";
        for (const std::string& fault : w.Faults())
            message += "\n    " + fault;
        ADD_FAILURE() << message;
    }
    std::printf("private bytes %zu after the warm-up, %zu after the soak\n",
                static_cast<std::size_t>(privateBefore), static_cast<std::size_t>(privateAfter));
    // If both readings were zero, the comparison below would pass without having measured
    // anything.
    EXPECT_NE(privateBefore, 0u) << "no measure of private memory";
    // Only growth counts; a drop passes. The margin is 2,097,152 bytes, about 26 bytes for each of
    // the 80,000 soak calls.
    EXPECT_LE(privateAfter, privateBefore + kLeakMargin)
        << "private bytes grew from " << privateBefore << " to " << privateAfter;
    // The plug-in is still loaded here, so a handle it kept has not been closed by unloading. The
    // missing file is skipped because opening it would fail for another reason.
    for (const SoakFile& file : files) {
        if (file.kind != FileKind::Missing) {
            EXPECT_TRUE(OpenedExclusively(file.path)) << ToAnsi(file.path) << " is still open";
        }
    }
}

} // namespace

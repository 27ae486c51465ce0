// Damaged tags through the loaded plug-in: bit flips, overwritten bytes,
// truncations and sizes near 2^31 and 2^32. Each case must come back without
// a crash or hang, with exactly the result its bytes call for, and with the
// picture that the locator finds in the same bytes. The locator linked in here
// is the same portable code that the native build tests under the sanitizers;
// this sweep adds the plug-in around it and both Windows pointer widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/robustness/split_mix.h"
#include "tests/robustness/watchdog.h"
#include "tests/support/archive_calls.h"
#include "tests/support/id3_fixture.h"
#include "tests/support/record_checks.h"
#include "tests/support/reference_answers.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_host.h"

namespace {

using namespace std::chrono_literals;
using host::Form;

// How a size is stored: four big-endian bytes, four bytes of seven bits each, or three big-endian
// bytes. InterestingPatterns uses it to encode values, WriteField to choose the width.
enum class SizeKind { Plain32, Syncsafe, Plain24 };

// A size field of a sample and the offset its value is added to, so that
// values can be aimed at the end of the tag, the end of the file, or a wrap.
struct SizeField {
    std::string name;
    std::size_t offset;
    SizeKind kind;
    // The offset at which a stored size of 0 would end, so a size v ends at base + v. For a v2.3
    // frame at 20 it is 30, behind the ten-byte frame header.
    std::uint64_t base;
    // Where the frame or header that owns the field begins; a wrapped size aimed here would lead a
    // reader back to the same frame.
    std::uint64_t frameStart;
};

// A well-formed file with the places of its size fields. The offsets describe the bytes as built,
// and no longer fit once a mutator has inserted or erased bytes.
struct Sample {
    std::string name;
    ByteString bytes;
    std::vector<SizeField> fields;
    // The offset just behind the padding, where the audio begins.
    std::size_t tagEnd = 0;
};

// Assembles a tag front to back and records each size field as it is written. An extended header
// must be added before any frame, since its base assumes it starts at offset 10, and Build must
// come last.
class SampleBuilder {
public:
    SampleBuilder(std::string name, std::uint8_t major, std::uint8_t flags = 0) : major_(major) {
        sample_.name = std::move(name);
        sample_.bytes = TagHeader(major, 0, flags);
        // The size counts what follows the ten-byte tag header, hence base 10. Its real value is
        // put in by Build.
        sample_.fields.push_back({"tag size", 6, SizeKind::Syncsafe, 10, 0});
    }

    // Version 3 counts the bytes behind the size; version 4 counts the size too.
    SampleBuilder& ExtendedHeader(std::uint32_t bodyBytes) {
        // ExtendedHeader(6) in version 3 stores 6 and ends at 14 + 6 = 20; ExtendedHeader(2) in
        // version 4 also stores 6, but ends at 10 + 6 = 16. That difference is why the two bases
        // differ.
        ByteString& b = sample_.bytes;
        const std::size_t at = b.size();
        if (major_ == 4) {
            AppendSyncsafe(b, 4 + bodyBytes);
            sample_.fields.push_back({"extended header size", at, SizeKind::Syncsafe, 10, at});
        } else {
            AppendBigEndian(b, bodyBytes, 4);
            sample_.fields.push_back({"extended header size", at, SizeKind::Plain32, 14, at});
        }
        b.insert(b.end(), bodyBytes, 0);
        return *this;
    }

    SampleBuilder& Add(const std::string& id, const ByteString& body) {
        ByteString& b = sample_.bytes;
        const std::size_t at = b.size();
        // The offset is part of the name because a sample can hold two frames with the same id.
        const std::string name = id + " size (frame at " + std::to_string(at) + ")";
        // Versions 3 and 4 have a four-letter id, so the size sits at +4 and the body at +10;
        // version 2 has a three-letter id, a three-byte size at +3 and the body at +6.
        if (major_ == 3 || major_ == 4) {
            Append(b, Frame(major_, id, body));
            sample_.fields.push_back(
                {name, at + 4, major_ == 4 ? SizeKind::Syncsafe : SizeKind::Plain32, at + 10, at});
        } else {
            Append(b, Frame22(id, body));
            sample_.fields.push_back({name, at + 3, SizeKind::Plain24, at + 6, at});
        }
        return *this;
    }

    SampleBuilder& Padding(std::size_t n) {
        sample_.bytes.insert(sample_.bytes.end(), n, 0);
        return *this;
    }

    Sample Build(const ByteString& audio = MpegFrames(1)) {
        ByteString& b = sample_.bytes;
        // Must run after the last frame and padding but before the audio is appended, or the size
        // would take in the audio. A tag of 100 bytes stores 90.
        PutBigEndian(b, 6, EncodeSyncsafe(static_cast<std::uint32_t>(b.size() - 10)), 4);
        sample_.tagEnd = b.size();
        Append(b, audio);
        // Returns a copy; the builder keeps its own sample with the audio already appended, so a
        // second Build would count that audio as tag.
        return sample_;
    }

private:
    std::uint8_t major_;
    Sample sample_;
};

// Built on first use and kept for the whole run, so the tests can hold references to samples and
// their fields.
const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> all;
        all.push_back(SampleBuilder("v2.2 PIC", 2)
                          .Add("TT2", TextFrameBody("Song"))
                          .Add("PIC", PicBody(PictureBytes(60, 3), 4))
                          .Padding(20)
                          .Build());
        // Flag 0x40 announces the extended header; without it a reader would take those bytes for
        // the first frame.
        all.push_back(SampleBuilder("v2.3 APIC behind an extended header", 3, 0x40)
                          .ExtendedHeader(6)
                          .Add("TIT2", TextFrameBody("Title"))
                          .Add("APIC", ApicBody(PictureBytes(80, 5), 3, "image/jpeg", "cover"))
                          .Padding(32)
                          .Build());
        all.push_back(SampleBuilder("v2.4 APIC behind an extended header", 4, 0x40)
                          .ExtendedHeader(2)
                          .Add("TIT2", TextFrameBody("Four"))
                          .Add("APIC", ApicBody(PictureBytes(50, 9)))
                          .Padding(16)
                          .Build());
        // The explicit length 8 keeps the zero byte inside the COMM text; as a plain literal the
        // string would stop after "eng".
        all.push_back(SampleBuilder("v2.3 back cover, then front cover", 3)
                          .Add("TIT2", TextFrameBody("Many"))
                          .Add("TPE1", TextFrameBody("Artist"))
                          .Add("APIC", ApicBody(PictureBytes(40, 11), 4))
                          .Add("COMM", TextFrameBody(std::string("eng\0note", 8)))
                          .Add("APIC", ApicBody(PictureBytes(70, 13), 0, "image/png", "front"))
                          .Padding(24)
                          .Build());
        // There is no padding here, so the audio follows the TXXX frame directly and a size that
        // is one too large already reaches into it.
        all.push_back(SampleBuilder("v2.3 UTF-16 description", 3)
                          .Add("APIC", ApicBody(PictureBytes(30, 17), 3, "image/jpeg", "\xFF\xFE"))
                          .Add("TXXX", TextFrameBody("x"))
                          .Build());
        return all;
    }();
    return samples;
}

// A value in the form in which it is stored, already encoded for the field, with the text that
// names it in a failure report.
struct Pattern {
    std::string label;
    std::uint32_t raw;
};

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
    return text;
}

// Values aimed at the field: small ones for the text fields' room, the
// 2^31 and 2^32 edges, the ends of the tag and the file, and sums that wrap
// around 2^32 back to earlier offsets.
std::vector<Pattern> InterestingPatterns(const Sample& sample, const SizeField& field) {
    // Two lists are kept apart: values are meant as sizes and are encoded for the field, while
    // raws further down are stored as they are, even where they are no valid syncsafe number.
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = 0; v <= 24; ++v)
        values.push_back(v);
    // Turns an offset in the file into the size that ends there: with base 30 and target 120 the
    // size is 90.
    const auto relative = [&](std::uint64_t target) {
        return static_cast<std::uint32_t>(target - field.base);
    };
    // One byte short of the tag's end, exactly on it, and a little past it, where a frame or its
    // header would run over. Adding -1 to the unsigned tagEnd wraps to tagEnd - 1 as wanted.
    for (int k : {-1, 0, 1, 7, 10})
        values.push_back(relative(sample.tagEnd + k));
    for (int k : {-1, 0, 1, 64})
        values.push_back(relative(sample.bytes.size() + k));
    std::vector<Pattern> patterns;
    for (std::uint32_t v : values) {
        // A syncsafe field needs the spread form: 200 becomes 0x00000148, which reads back as 1 *
        // 128 + 72.
        const std::uint32_t raw = field.kind == SizeKind::Syncsafe ? EncodeSyncsafe(v) : v;
        patterns.push_back({"value " + std::to_string(v), raw});
    }
    // Several of these sit ten below an edge, so that adding a ten-byte header lands on it:
    // 0x7FFFFFF5 + 10 is 0x7FFFFFFF and 0xFFFFFFF6 + 10 is 2^32. 0x7F7F7F7F is the largest
    // syncsafe number, and 0x80808080 sets just the bits such a number must leave clear.
    std::vector<std::uint32_t> raws = {0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF, 0xFFFFFFFE,
                                       0xFFFFFFF6, 0xFFFFFFF0, 0x7FFFFFF6, 0x7FFFFFF5, 0x0FFFFFFF,
                                       0x10000000, 0x00FFFFFF, 0x00800000, 0x7F7F7F7F, 0x80808080};
    // Each size makes a 32-bit sum base + size come out at the target: base 30 and target 10 give
    // 0xFFFFFFEC, and adding 30 wraps to 10. A target equal to base gives 0. A target beyond base
    // gives an ordinary small size.
    for (std::uint64_t target : {std::uint64_t{0}, std::uint64_t{10}, field.frameStart, field.base,
                                 std::uint64_t{sample.tagEnd - 10}})
        raws.push_back(static_cast<std::uint32_t>((std::uint64_t{1} << 32) + target - field.base));
    for (std::uint32_t raw : raws)
        patterns.push_back({"bytes " + Hex(raw), raw});
    return patterns;
}

// SetSize takes false to mean that the field lies outside the bytes, as after an earlier
// truncation.
bool WriteField(ByteString& bytes, const SizeField& field, std::uint32_t raw) {
    return PutBigEndian(bytes, field.offset, raw, field.kind == SizeKind::Plain24 ? 3 : 4);
}

std::string HexDump(const ByteString& bytes, std::size_t limit) {
    std::string out;
    // Two digits, a space and the terminating zero fill the four characters exactly.
    char byte[4];
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(byte, sizeof byte, "%02X ", bytes[i]);
        out += byte;
    }
    if (bytes.size() > limit)
        out += "...";
    return out;
}

// Changes only a to z. CheckWide uses it to ask for "M12.JPG" where the entry is "m12.jpg", so the
// lookup by name must ignore case.
std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return text;
}

// Runs one set of bytes through every archive export and compares what comes
// back with what the bytes call for.
class Sweep {
public:
    // Each member here is built from earlier ones, and C++ initialises them in the order of their
    // declaration, whatever the order of this list.
    Sweep()
        : folder_(L"vellic-sweep"), out_(folder_.MakeSubfolder(L"out")), narrowOut_(ToAnsi(out_)),
          watchdog_(30s), plugin_(LoadPlugin(PluginPath())), wide_(plugin_, Form::Wide),
          narrow_(plugin_, Form::Narrow) {}

    // Must be checked before the first Run, which calls the exports without testing them.
    bool Ready() const { return HasArchiveExports(plugin_); }

    // One case: work out the expected answers, write the file, call the exports, then report.
    // Checks only collect faults, so one wrong answer does not hide the later ones.
    void Run(const std::string& description, const ByteString& bytes) {
        // The index names the case's files and decides which optional checks run: odd ones extract
        // before listing, multiples of 3 also use the narrow exports. Case 3 does both, case 4
        // neither.
        const int index = next_++;
        watchdog_.Begin(description);
        // Has to come before Prepare, which can already record faults of its own.
        faults_.clear();
        Case c = Prepare(index, bytes);
        // Without the file each answer of the plug-in would be wrong, so the case fails here with
        // a single message.
        if (!WriteBytes(c.archive, bytes)) {
            ADD_FAILURE() << description << ": cannot write the test file";
            return;
        }
        CheckWide(c, index);
        if (index % 3 == 0)
            CheckNarrow(c);
        ::DeleteFileW(c.archive.c_str());
        Report(description, bytes);
    }

    // Tells how many failures Report kept back. The sweep is a local of the test body, so this
    // still counts as a failure of that test.
    ~Sweep() {
        if (failedCases_ > kReportedCases)
            ADD_FAILURE() << failedCases_ - kReportedCases << " more failing cases not shown";
    }

private:
    static constexpr int kReportedCases = 20;

    // What the plug-in is asked about and what it must answer, all fixed before the first call.
    struct Case {
        std::wstring archive;
        std::wstring entry;
        ByteString picture;
        int listed = 0; // what a listing query answers
    };

    Case Prepare(int index, const ByteString& bytes) {
        Case c;
        // A new name for each case of a sweep, so a listing kept for an earlier case's path cannot
        // answer for this one. Index 7 gives m7.mp3 with the entry m7.jpg.
        const std::wstring stem = L"m" + std::to_wstring(index);
        c.archive = folder_ / (stem + L".mp3");
        c.entry = stem + L".jpg";
        // The expected answer comes from the bytes in memory, not from the file, so the plug-in's
        // file reading is tested too.
        const ReferenceAnswer reference = ReferenceFor(bytes);
        // Running out of memory here would say nothing about the bytes and would make the
        // comparison below meaningless.
        Expect(reference.status != CopyStatus::OutOfMemory, "in-process locator ran out of memory");
        c.picture = reference.picture;
        // Whatever is delivered must be bytes of the file itself.
        Expect(c.picture.empty() || std::search(bytes.begin(), bytes.end(), c.picture.begin(),
                                                c.picture.end()) != bytes.end(),
               "the located picture is not a run of the file's bytes");
        c.listed = ExpectedResult(reference.kind);
        return c;
    }

    void CheckWide(const Case& c, int index) {
        const wchar_t* archive = c.archive.c_str();
        // Half the cases extract before any listing, so the entry search runs
        // on a listing built by the same call.
        if (index % 2 == 1) {
            unique_hlocal block;
            const int code = wide_.ExtractToMemory(c.archive, 1, block.put());
            Code("GetFileW position 1 uncached", code, c.listed == 0 ? -1 : 2);
        }
        {
            // Each call gets its own empty owner, so a block returned along with an error is
            // noticed and still freed.
            unique_hlocal listing;
            const int code = plugin_.GetArchiveInfoW(archive, 0, 0, listing.put());
            // The content check below goes by the code that came back, not the expected one, so a
            // listing returned against expectation is examined as well.
            Code("GetArchiveInfoW", code, c.listed);
            if (code == 0)
                CheckListing(listing.get(), Form::Wide, Wants(c), Expecter());
            else
                Expect(!listing, "GetArchiveInfoW left a block behind a failure");
        }
        {
            unique_hlocal block;
            const int code = wide_.ExtractToMemory(c.archive, 1, block.put());
            Code("GetFileW position 1 cached", code, 2);
        }
        {
            // The block is tested for null before its bytes are read; success without a block is a
            // fault even if the expected picture is empty.
            unique_hlocal block;
            const int code = wide_.ExtractToMemory(c.archive, 0, block.put());
            Code("GetFileW to memory", code, c.listed);
            if (code == 0)
                Expect(block && BlockBytes(block.get()) == c.picture,
                       "GetFileW to memory: not the located picture");
        }
        {
            // Writes into the folder shared by all cases, which works because CheckExtracted
            // deletes the file again.
            const int code = plugin_.GetFileW(archive, 0, out_.c_str(), 0, nullptr, 0);
            Code("GetFileW to a folder", code, c.listed);
            CheckExtracted(code, c, "GetFileW to a folder");
        }
        {
            host::HostRecord info(host::kWideLayout, 0);
            const int code =
                plugin_.GetFileInfoW(archive, 0, Upper(c.entry).c_str(), 0, info.data());
            Code("GetFileInfoW", code, c.listed);
            if (code == 0)
                CheckRecord(info.Read(), Form::Wide, Wants(c), "GetFileInfoW", Expecter());
        }
    }

    // Runs after CheckWide on the same file, so the plug-in has already met this path through the
    // wide exports. The expected codes and picture are the same, with only the paths converted.
    void CheckNarrow(const Case& c) {
        const std::string archive = ToAnsi(c.archive);
        const std::string entry = ToAnsi(c.entry);
        {
            unique_hlocal listing;
            const int code = plugin_.GetArchiveInfo(archive.c_str(), 0, 0, listing.put());
            Code("GetArchiveInfo", code, c.listed);
            if (code == 0)
                CheckListing(listing.get(), Form::Narrow, Wants(c), Expecter());
        }
        {
            host::HostRecord info(host::kNarrowLayout, 0);
            const int code = plugin_.GetFileInfo(archive.c_str(), 0, entry.c_str(), 0, info.data());
            Code("GetFileInfo", code, c.listed);
            if (code == 0)
                CheckRecord(info.Read(), Form::Narrow, Wants(c), "GetFileInfo", Expecter());
        }
        {
            unique_hlocal block;
            const int code = narrow_.ExtractToMemory(c.archive, 0, block.put());
            Code("GetFile to memory", code, c.listed);
            if (code == 0)
                Expect(block && BlockBytes(block.get()) == c.picture,
                       "GetFile to memory: not the located picture");
        }
        {
            // The export takes the folder as a writable buffer, so it gets a copy and narrowOut_
            // stays intact for later cases.
            std::string dest = narrowOut_;
            const int code = plugin_.GetFile(archive.c_str(), 0, dest.data(), 0, nullptr, 0);
            Code("GetFile to a folder", code, c.listed);
            CheckExtracted(code, c, "GetFile to a folder");
        }
    }

    // The sweep's cases are damaged tags; what fills path and crc is the
    // soak's to check.
    static RecordWants Wants(const Case& c) {
        return {.pictureSize = c.picture.size(), .entry = c.entry, .zeroPathAndCrc = false};
    }
    // Lets the shared listing and record checks report into this sweep's faults. It captures this,
    // so it must not outlive the sweep.
    FaultSink Expecter() {
        return [this](bool ok, const std::string& fault) { Expect(ok, fault); };
    }

    // Success must leave the exact picture, and a failure must leave no file at all. The deletion
    // at the end matters because the wide and narrow calls write the same name: a leftover could
    // make the second one pass without writing.
    void CheckExtracted(int code, const Case& c, const std::string& what) {
        const std::wstring written = out_ + L"\\" + c.entry;
        const auto bytes = ReadBytes(written);
        if (code == 0)
            Expect(bytes && *bytes == c.picture, what + ": file does not hold the picture");
        else
            Expect(!bytes, what + ": a file was left behind a failure");
        ::DeleteFileW(written.c_str());
    }

    // An undocumented code is reported as such and not compared as well, so one bad answer yields
    // one fault.
    void Code(const std::string& call, int code, int expected) {
        if (!IsDocumentedResult(code))
            Expect(false, call + ": undocumented result " + std::to_string(code));
        else
            Expect(code == expected, call + ": result " + std::to_string(code) + ", expected " +
                                         std::to_string(expected));
    }

    // Ticks the watchdog for passing checks too, and stores a fault instead of raising it, so that
    // Report can put a case's faults into one message.
    void Expect(bool ok, const std::string& fault) {
        watchdog_.Tick();
        if (!ok)
            faults_.push_back(fault);
    }

    void Report(const std::string& description, const ByteString& bytes) {
        if (faults_.empty())
            return;
        // Counts first, then decides: with 25 failing cases the first 20 are printed and the
        // destructor reports 5 more.
        if (++failedCases_ > kReportedCases)
            return;
        // The description and the first 48 bytes are enough to see the tag header and the first
        // frame headers without flooding the log.
        std::string message = description + " (" + std::to_string(bytes.size()) +
                              " bytes: " + HexDump(bytes, 48) + ")";
        for (const std::string& fault : faults_)
            message += "\n    " + fault;
        ADD_FAILURE() << message;
    }

    // Keep this order: out_ needs folder_, narrowOut_ needs out_, and both call wrappers need
    // plugin_. Destruction runs backwards, so the plug-in goes before the folder.
    ScratchFolder folder_;
    std::wstring out_;
    std::string narrowOut_;
    Watchdog watchdog_;
    LoadedPlugin plugin_;
    host::ArchiveCalls wide_;
    host::ArchiveCalls narrow_;
    int next_ = 0;
    int failedCases_ = 0;
    std::vector<std::string> faults_;
};

// Mostly inside the tag, where the structure is.
std::size_t PickOffset(const Sample& sample, const ByteString& bytes, Rng& rng) {
    // An earlier mutation may have cut the bytes short of the sample's tagEnd, so the smaller of
    // the two bounds the tag.
    const std::size_t tag = std::min(sample.tagEnd, bytes.size());
    // Three draws in four stay inside the tag; the fourth ranges over the whole file and may still
    // hit the tag. The bytes must not be empty, which the callers check.
    return rng.Below(4) != 0 && tag > 0 ? rng.Below(tag) : rng.Below(bytes.size());
}

using Mutator = std::string (*)(const Sample&, ByteString&, Rng&);

std::string FlipBits(const Sample& sample, ByteString& bytes, Rng& rng) {
    if (bytes.empty())
        return "no flip";
    const std::size_t at = PickOffset(sample, bytes, rng);
    const int bit = static_cast<int>(rng.Below(8));
    // Flipping bit 3 toggles 0x08, so unlike an overwrite this changes the byte whatever it held.
    bytes[at] ^= static_cast<std::uint8_t>(1u << bit);
    return "flip bit " + std::to_string(bit) + " of byte " + std::to_string(at);
}

std::string OverwriteByte(const Sample& sample, ByteString& bytes, Rng& rng) {
    if (bytes.empty())
        return "no overwrite";
    // Half the draws take one of these, around the limits of signed, unsigned and seven-bit bytes;
    // the other half take a random byte. The value may equal the old one.
    constexpr std::uint8_t kEdges[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    const std::size_t at = PickOffset(sample, bytes, rng);
    const auto value =
        rng.Below(2) ? kEdges[rng.Below(std::size(kEdges))] : static_cast<std::uint8_t>(rng.Next());
    bytes[at] = value;
    return "byte " + std::to_string(at) + " := " + std::to_string(value);
}

std::string SetSize(const Sample& sample, ByteString& bytes, Rng& rng) {
    // The offset is that of the sample as built. After an insertion or erasure in the same case
    // the write hits whatever now lies there, which is just one more kind of damage.
    const SizeField& field = sample.fields[rng.Below(sample.fields.size())];
    Pattern pattern;
    // A quarter of the draws store four random bytes' worth; the rest pick from the aimed values,
    // which random numbers would rarely hit.
    if (rng.Below(4) == 0) {
        pattern.raw = static_cast<std::uint32_t>(rng.Next());
        pattern.label = "bytes " + Hex(pattern.raw);
    } else {
        const auto patterns = InterestingPatterns(sample, field);
        pattern = patterns[rng.Below(patterns.size())];
    }
    if (!WriteField(bytes, field, pattern.raw))
        return field.name + " cut off";
    return field.name + " := " + pattern.label;
}

std::string SetHeaderByte(const Sample&, ByteString& bytes, Rng& rng) {
    constexpr std::uint8_t kVersions[] = {0, 1, 2, 3, 4, 5, 0xFF};
    constexpr std::uint8_t kFlags[] = {0x00, 0x40, 0x80, 0xC0, 0xFF, 0xBF};
    const bool version = rng.Below(2) == 0;
    // In the tag header byte 3 is the major version and byte 5 the flags. Bytes cut to 4 still
    // have a version but no flags.
    const std::size_t at = version ? 3 : 5;
    if (bytes.size() <= at)
        return "header cut off";
    bytes[at] =
        version ? kVersions[rng.Below(std::size(kVersions))] : kFlags[rng.Below(std::size(kFlags))];
    return (version ? "version := " : "flags := ") + std::to_string(bytes[at]);
}

// Text fields end at a zero byte; losing one sends the scan for it onward.
std::string BreakZero(const Sample& sample, ByteString& bytes, Rng& rng) {
    std::vector<std::size_t> zeros;
    // Starts behind the tag header, whose own bytes SetHeaderByte and SetSize cover. The zeros
    // found include those in frame sizes, padding and picture data, not just the ends of texts.
    for (std::size_t i = 10; i < std::min(sample.tagEnd, bytes.size()); ++i) {
        if (bytes[i] == 0)
            zeros.push_back(i);
    }
    if (zeros.empty())
        return "no zero to break";
    const std::size_t at = zeros[rng.Below(zeros.size())];
    bytes[at] = 'A';
    return "zero at " + std::to_string(at) + " := 'A'";
}

std::string Truncate(const Sample& sample, ByteString& bytes, Rng& rng) {
    // The draw reaches up to 15 bytes past the tag. The minimum keeps already shortened bytes from
    // growing, since resize would fill them up with zeros.
    const std::size_t length = std::min(rng.Below(sample.tagEnd + 16), bytes.size());
    bytes.resize(length);
    return "cut to " + std::to_string(length);
}

std::string InsertBytes(const Sample& sample, ByteString& bytes, Rng& rng) {
    // Works on empty bytes too, by inserting at 0. Otherwise the new bytes go in front of an
    // existing one, and everything behind moves while the recorded sizes stay as they were.
    const std::size_t at = bytes.empty() ? 0 : PickOffset(sample, bytes, rng);
    const std::size_t count = 1 + rng.Below(12);
    ByteString extra(count);
    // About a third are zeros, which can end a text early or look like padding; the rest are
    // random.
    for (auto& b : extra)
        b = static_cast<std::uint8_t>(rng.Below(3) == 0 ? 0 : rng.Next());
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
    return "insert " + std::to_string(count) + " at " + std::to_string(at);
}

std::string EraseBytes(const Sample& sample, ByteString& bytes, Rng& rng) {
    if (bytes.empty())
        return "nothing to erase";
    const std::size_t at = PickOffset(sample, bytes, rng);
    // Limited to what is left: at offset 98 of 100 at most 2 bytes go.
    const std::size_t count = std::min<std::size_t>(1 + rng.Below(12), bytes.size() - at);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
    return "erase " + std::to_string(count) + " at " + std::to_string(at);
}

// SetSize and FlipBits are listed twice to be drawn twice as often, 2 times in 10 against once for
// the others.
constexpr Mutator kMutators[] = {FlipBits,  OverwriteByte, SetSize,     SetSize,    SetHeaderByte,
                                 BreakZero, Truncate,      InsertBytes, EraseBytes, FlipBits};

// Fixed, so that a case number names the same mutations on each run. Adding a draw or reordering
// the mutators changes the cases that follow.
constexpr std::uint64_t kSeed = 0x5EED'1D3'2024ull;
constexpr int kRandomCases = 3000;

// The undamaged samples must agree with the locator as well; a failure here points to the samples
// or the set-up before any damage is in play.
TEST(MutationSweep, SamplesAsBuilt) {
    Sweep sweep;
    ASSERT_TRUE(sweep.Ready()) << "cannot load the plug-in from " << ToAnsi(PluginPath());
    for (const Sample& sample : Samples())
        sweep.Run(sample.name + " as built", sample.bytes);
}

TEST(MutationSweep, SizeFieldsAtTheEdges) {
    Sweep sweep;
    ASSERT_TRUE(sweep.Ready()) << "cannot load the plug-in from " << ToAnsi(PluginPath());
    for (const Sample& sample : Samples()) {
        for (const SizeField& field : sample.fields) {
            for (const Pattern& pattern : InterestingPatterns(sample, field)) {
                // A fresh copy for each pattern, so exactly one field is wrong in a case and the
                // others keep their true sizes.
                ByteString bytes = sample.bytes;
                WriteField(bytes, field, pattern.raw);
                sweep.Run(sample.name + ": " + field.name + " := " + pattern.label, bytes);
            }
        }
    }
}

TEST(MutationSweep, EveryTruncationOfTheTag) {
    Sweep sweep;
    ASSERT_TRUE(sweep.Ready()) << "cannot load the plug-in from " << ToAnsi(PluginPath());
    for (const Sample& sample : Samples()) {
        // Runs from the empty file to one byte of audio behind the tag, so it includes the cut
        // exactly at tagEnd.
        for (std::size_t length = 0; length <= sample.tagEnd + 1; ++length) {
            const ByteString bytes(sample.bytes.begin(),
                                   sample.bytes.begin() + static_cast<std::ptrdiff_t>(length));
            sweep.Run(sample.name + ": cut to " + std::to_string(length), bytes);
        }
    }
}

TEST(MutationSweep, RandomMutations) {
    Sweep sweep;
    ASSERT_TRUE(sweep.Ready()) << "cannot load the plug-in from " << ToAnsi(PluginPath());
    Rng rng(kSeed);
    const auto& samples = Samples();
    for (int i = 0; i < kRandomCases; ++i) {
        const Sample& sample = samples[rng.Below(samples.size())];
        ByteString bytes = sample.bytes;
        std::string description = "random case " + std::to_string(i) + ", " + sample.name + ":";
        // One to three mutations, each working on the result of the one before. Their texts are
        // joined in that order, so the description tells how to rebuild the bytes.
        const std::size_t mutations = 1 + rng.Below(3);
        for (std::size_t m = 0; m < mutations; ++m) {
            description += ' ';
            // The mutator changes bytes in place and returns its text, including when it found
            // nothing to change.
            description += kMutators[rng.Below(std::size(kMutators))](sample, bytes, rng);
            description += ';';
        }
        sweep.Run(description, bytes);
    }
}

} // namespace

// Every picture of a file as an entry of its own (allpictures=1, with
// allformats=1), through the built plug-in loaded as a host loads it, in
// both forms: for each format a file of a back cover, a front cover and an
// artist picture as real writers make them. make_every_picture_files.py
// writes the files and every.txt, each file's entries as mutagen reads its
// pictures: the cover first, then the others in the file's order.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/plugin/plugin_folders.h"
#include "tests/plugin/plugin_host.h"

namespace host {
namespace {

namespace fs = std::filesystem;

struct Expected {
    std::wstring name; // NN <kind>.<ext>
    ByteString bytes;
};

struct EveryFile {
    std::string name; // as in every.txt, relative to the run's folder
    std::wstring file;
    std::vector<Expected> entries;
};

// Read once, in the folder CTest runs the test in.
const std::vector<EveryFile>& Files() {
    static const std::vector<EveryFile> files = [] {
        std::vector<EveryFile> read;
        std::ifstream in("every.txt");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("file ", 0) == 0) {
                EveryFile file;
                file.name = line.substr(5);
                file.file = fs::absolute(file.name).wstring();
                read.push_back(std::move(file));
            } else if (line.rfind("entry ", 0) == 0 && !read.empty()) {
                const std::size_t tab = line.find('\t');
                const auto bytes = ReadBytes(fs::absolute(line.substr(tab + 1)).wstring());
                EXPECT_TRUE(bytes.has_value()) << line;
                const std::string name = line.substr(6, tab - 6);
                read.back().entries.push_back(
                    {std::wstring(name.begin(), name.end()), bytes.value_or(ByteString{})});
            }
        }
        return read;
    }();
    return files;
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<std::size_t, Form>>& info) {
    std::string name = Files()[std::get<0>(info.param)].name.substr(6);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name + "_" + FormName(std::get<1>(info.param));
}

class EveryPicture : public ::testing::TestWithParam<std::tuple<std::size_t, Form>> {
protected:
    static void SetUpTestSuite() {
        static constexpr PluginFolder kFolder[] = {
            {"AllPictures", "[vellic]\r\nallformats=1\r\nallpictures=1\r\n"}};
        folders_.emplace(kFolder);
        plugin_ = folders_->Plugin(kFolder[0].name);
    }
    static void TearDownTestSuite() { folders_.reset(); }

    void SetUp() override { ASSERT_TRUE(loaded_.Load(plugin_)); }
    const EveryFile& file() const { return Files()[std::get<0>(GetParam())]; }
    ArchiveCalls calls() const { return {loaded_, std::get<1>(GetParam())}; }

    Plugin loaded_;
    static inline std::optional<PluginFolders> folders_;
    static inline std::wstring plugin_;
};

TEST_P(EveryPicture, EachEntryHoldsWhatMutagenReads) {
    const EveryFile& every = file();
    ASSERT_FALSE(every.entries.empty()) << "every.txt";
    HLOCAL listing = nullptr;
    ASSERT_EQ(calls().List(every.file, 0, 0, &listing), kSuccess);
    const unique_hlocal ownedListing(listing);
    const std::vector<Entry> records = calls().Records(listing);
    ASSERT_EQ(records.size(), every.entries.size());
    const std::int64_t timestamp = records[0].timestamp;
    ScratchFolder out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Expected& wanted = every.entries[i];
        SCOPED_TRACE(::testing::Message() << "entry " << i);
        EXPECT_EQ(records[i].filename, wanted.name);
        EXPECT_EQ(records[i].position, i);
        EXPECT_EQ(records[i].filesize, wanted.bytes.size());
        EXPECT_EQ(records[i].compsize, wanted.bytes.size());
        EXPECT_EQ(records[i].timestamp, timestamp) << "the file's, for every entry";

        // By name: the record query finds the entry's position.
        HostRecord record(calls().layout());
        ASSERT_EQ(calls().Info(every.file, 0, wanted.name, 0, record), kSuccess);
        EXPECT_EQ(record.Read().position, i);
        EXPECT_EQ(record.Read().filesize, wanted.bytes.size());

        // By position, to memory and to a folder.
        HLOCAL block = nullptr;
        ASSERT_EQ(calls().ExtractToMemory(every.file, static_cast<LONG_PTR>(i), &block), kSuccess);
        const unique_hlocal picture(block);
        EXPECT_TRUE(BlockBytes(block) == wanted.bytes)
            << "fetched " << ::LocalSize(block) << " bytes, mutagen read " << wanted.bytes.size();
        ASSERT_EQ(calls().Extract(every.file, static_cast<LONG_PTR>(i), out.path()), kSuccess);
        const auto written = ReadBytes(out / wanted.name);
        ASSERT_TRUE(written.has_value());
        EXPECT_TRUE(*written == wanted.bytes);
    }
}

std::vector<std::tuple<std::size_t, Form>> Runs() {
    std::vector<std::tuple<std::size_t, Form>> runs;
    for (std::size_t i = 0; i < Files().size(); ++i)
        for (const Form form : {Form::Wide, Form::Narrow})
            runs.emplace_back(i, form);
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Files, EveryPicture, ::testing::ValuesIn(Runs()), CaseName);

} // namespace
} // namespace host

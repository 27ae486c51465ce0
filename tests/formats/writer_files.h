// The files tests/formats/make_format_files.py wrote with the real writers, in
// the folder the environment names, and what mutagen read from each as its
// expected.txt lists it: a `file` line (name, container, the cover's index
// or -1), then that file's `tag` line (where its ID3v2 tag starts, or -1)
// and `picture` lines (type, the file holding the picture's bytes).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace writer_files {

inline const char* Folder() {
    return std::getenv("VELLIC_FORMAT_FILES");
}

inline constexpr const char* kNoFolder =
    "VELLIC_FORMAT_FILES is not set: the files are made by the formats_real_writers test";

inline std::vector<std::uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct WriterFile {
    std::string name, kind;
    long cover = -1;
    long tag = -1;
    std::vector<std::pair<std::int16_t, std::vector<std::uint8_t>>> pictures;
};

inline std::vector<WriterFile> Manifest(const std::string& folder) {
    std::ifstream manifest(folder + "/expected.txt");
    EXPECT_TRUE(manifest.good());
    std::vector<WriterFile> files;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "file") {
            files.emplace_back();
            words >> files.back().name >> files.back().kind >> files.back().cover;
            continue;
        }
        if (what != "tag" && what != "picture")
            continue;
        if (files.empty()) {
            ADD_FAILURE() << "a " << what << " line before any file line: " << line;
            continue;
        }
        if (what == "tag") {
            words >> files.back().tag;
        } else {
            int type = 0;
            std::string picture;
            words >> type >> picture;
            files.back().pictures.emplace_back(static_cast<std::int16_t>(type),
                                               ReadWhole(folder + "/" + picture));
        }
    }
    return files;
}

} // namespace writer_files

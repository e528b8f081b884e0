// A temporary directory for tests that edit real files, removed with everything in it.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace brevanto::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brevanto-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }

    // Creates (or replaces) the file `name` with exactly `content`.
    std::filesystem::path Write(const std::string& name, std::string_view content) const;

private:
    std::filesystem::path m_path;
};

// Creates (or replaces) `file` with exactly `content`.
inline void WriteFile(const std::filesystem::path& file, std::string_view content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::filesystem::path TempDir::Write(const std::string& name,
                                            std::string_view content) const {
    const std::filesystem::path file = m_path / name;
    WriteFile(file, content);
    return file;
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::string content;
    if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
            content.append(chunk, n);
        }
        std::fclose(in);
    }
    return content;
}

inline struct stat StatOf(const std::filesystem::path& file) {
    struct stat status {};
    ::stat(file.c_str(), &status);
    return status;
}

}  // namespace brevanto::testing

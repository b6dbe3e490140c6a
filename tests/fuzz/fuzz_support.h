// Shared by the fuzz harnesses: a private folder per process (removed at exit), files written
// into it, and the input split into parts at NUL bytes.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace fuzz
{

inline const std::string &work_dir()
{
    // Removed with everything in it when the harness exits.
    static const test_support::TempDir dir([] {
        const char *base = getenv("TMPDIR");
        return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qtk-fuzz-XXXXXX";
    }());
    if (dir.path().empty()) {
        perror("mkdtemp");
        abort();
    }
    return dir.path();
}

inline std::string path_of(const std::string &name)
{
    return work_dir() + "/" + name;
}

// Aborts rather than fuzzing a parser on a file that was not written.
inline std::string write_file(const std::string &name, const void *data, size_t size)
{
    std::string path = path_of(name);
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr || (size != 0 && fwrite(data, 1, size, file) != size) || fclose(file) != 0) {
        perror(path.c_str());
        abort();
    }
    return path;
}

inline std::string write_file(const std::string &name, const std::string &text)
{
    return write_file(name, text.data(), text.size());
}

// At most `count` parts; the last one keeps any further NUL bytes.
inline std::vector<std::string> split_parts(const uint8_t *data, size_t size, size_t count)
{
    std::vector<std::string> parts;
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (parts.size() + 1 < count) {
        size_t nul = text.find('\0', start);
        if (nul == std::string::npos) {
            break;
        }
        parts.push_back(text.substr(start, nul - start));
        start = nul + 1;
    }
    parts.push_back(text.substr(start));
    parts.resize(count);
    return parts;
}

// The input's NUL-separated words, at most `most` of them (a command line, say).
inline std::vector<std::string> split_words(const uint8_t *data, size_t size, size_t most)
{
    std::vector<std::string> words;
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (start <= text.size() && words.size() < most) {
        size_t nul = text.find('\0', start);
        words.push_back(text.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos) {
            break;
        }
        start = nul + 1;
    }
    return words;
}

// A program's argument vector over the words (which must outlive it), ending in a null pointer.
inline std::vector<char *> argv_of(const char *program, std::vector<std::string> &words)
{
    std::vector<char *> argv = {const_cast<char *>(program)};
    for (std::string &w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    return argv;
}

}  // namespace fuzz

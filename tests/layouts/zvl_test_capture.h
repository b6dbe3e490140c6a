// What a print function writes, as a string.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

inline std::string zvl_test_capture(const std::function<void(FILE *)> &write)
{
    char *text = nullptr;
    size_t length = 0;
    FILE *fd = open_memstream(&text, &length);
    write(fd);
    fclose(fd);
    std::string out(text, length);
    free(text);
    return out;
}

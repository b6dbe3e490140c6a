// Where a command's output goes. The path is followed through its symbolic links first: a regular
// file at the end (or nothing yet) is written whole through a temporary file beside it that is then
// renamed onto it, so a link stays a link and a failed run leaves the earlier file as it was; a
// device, a pipe or a FIFO with a reader is written in place, as it is; a descriptor of the program's
// own that the path names (/dev/stdout, /dev/fd/N) is written where it stands.
#pragma once

#include <cstddef>
#include <string>

enum OutputOutcome { OUTPUT_WRITTEN, OUTPUT_OPEN_FAILED, OUTPUT_WRITE_FAILED, OUTPUT_NO_READER };

// error: the errno value of a failed open or write.
OutputOutcome writeOutput(const std::string &path, const char *data, size_t size, int &error);

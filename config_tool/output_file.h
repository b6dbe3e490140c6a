// Where a command's output goes: the path as the kernel opens it for writing, a regular file written
// in place (cut as the writing begins, synced before it is done), a device, a pipe or a FIFO as it
// is, a name of one of the program's descriptors open for writing (/dev/stdout, /dev/fd/N) through
// that descriptor, where it stands.
#pragma once

#include <cstddef>
#include <string>

enum OutputOutcome { OUTPUT_WRITTEN, OUTPUT_OPEN_FAILED, OUTPUT_WRITE_FAILED };

// error: the errno value of a failed open or write.
OutputOutcome writeOutput(const std::string &path, const char *data, size_t size, int &error);

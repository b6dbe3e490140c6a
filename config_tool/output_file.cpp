#include "config_tool/output_file.h"

#include <cerrno>

#include "device_access/out_file.h"

namespace
{

// The opened output, dropped unless it was closed whole: a file made for it and left unwritten goes.
class OpenOutput
{
  public:
    OpenOutput() { out.fd = -1; }
    ~OpenOutput() { out_file_drop(&out); }
    OpenOutput(const OpenOutput &) = delete;
    OpenOutput &operator=(const OpenOutput &) = delete;

    out_file out = {};
};

}  // namespace

OutputOutcome writeOutput(const std::string &path, const char *data, size_t size, int &error)
{
    OpenOutput output;
    // A FIFO's open waits for its reader; a signal ends the program meanwhile, as anywhere else.
    if (out_file_open(&output.out, path.c_str(), nullptr) != 0) {
        error = errno;
        return OUTPUT_OPEN_FAILED;
    }
    size_t done = 0;
    if (out_file_write(&output.out, data, size, &done) != 0 || out_file_close(&output.out, true) != 0) {
        error = errno;
        return OUTPUT_WRITE_FAILED;
    }
    return OUTPUT_WRITTEN;
}

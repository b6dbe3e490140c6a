#include "config_tool/output_file.h"

#include <cerrno>

#include "wire/out_file.h"

namespace
{

// The opened output, dropped unless it was closed whole: a file made for it and left unwritten goes.
class OpenOutput
{
  public:
    OpenOutput() { out.fd = -1; }
    ~OpenOutput() { wire_out_drop(&out); }
    OpenOutput(const OpenOutput &) = delete;
    OpenOutput &operator=(const OpenOutput &) = delete;

    wire_out_file out = {};
};

}  // namespace

OutputOutcome writeOutput(const std::string &path, const char *data, size_t size, int &error)
{
    OpenOutput output;
    if (wire_out_open(&output.out, path.c_str(), 0) != 0) {
        error = errno;
        return OUTPUT_OPEN_FAILED;
    }
    size_t done = 0;
    if (wire_out_write(&output.out, data, size, &done) != 0 || wire_out_close(&output.out, true) != 0) {
        error = errno;
        return OUTPUT_WRITE_FAILED;
    }
    return OUTPUT_WRITTEN;
}

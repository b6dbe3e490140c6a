#include "tracer/trc_out_file.h"

#include <cerrno>
#include <cstring>

#include "tracer/trc_log.h"

namespace
{

// The outputs open, for the forced exit; one run writes at most two at once.
constexpr int kPendingSlots = 4;
trc_out_file *volatile g_pending[kPendingSlots];

void add_pending(trc_out_file *out)
{
    for (int i = 0; i < kPendingSlots; ++i) {
        if (g_pending[i] == nullptr) {
            g_pending[i] = out;
            return;
        }
    }
}

void drop_pending(trc_out_file *out)
{
    for (int i = 0; i < kPendingSlots; ++i) {
        if (g_pending[i] == out) {
            g_pending[i] = nullptr;
        }
    }
}

// The stream's bytes into the output; a short count marks the stream as failed.
ssize_t write_output(void *cookie, const char *data, size_t size)
{
    trc_out_file *out = static_cast<trc_out_file *>(cookie);
    size_t done = 0;
    if (wire_out_write(&out->out, data, size, &done) != 0 && out->error == 0) {
        out->error = errno;
    }
    return ssize_t(done);
}

}  // namespace

int trc_out_file_open(trc_out_file *out, const char *path, int flags)
{
    TRC_FUNC_SCOPE();
    memset(out, 0, sizeof(*out));
    out->out.fd = -1;
    out->synced = (flags & TRC_OUT_FILE_SYNCED) != 0;
    if (path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    if (wire_out_open(&out->out, path, 0) != 0) {
        return -1;
    }
    cookie_io_functions_t io = {nullptr, write_output, nullptr, nullptr};
    out->file = fopencookie(out, "w", io);
    if (out->file == nullptr) {
        wire_out_drop(&out->out);
        return -1;
    }
    if (out->out.own) {
        // Unbuffered as standard output is, so that the lines keep their order with the program's own.
        setvbuf(out->file, nullptr, _IONBF, 0);
    }
    add_pending(out);
    return 0;
}

int trc_out_file_commit(trc_out_file *out)
{
    TRC_FUNC_SCOPE();
    bool failed = fflush(out->file) != 0 || ferror(out->file);
    fclose(out->file);
    out->file = nullptr;
    drop_pending(out);
    if (failed) {
        int error = out->error != 0 ? out->error : EIO;
        wire_out_drop(&out->out);
        errno = error;
        return -1;
    }
    return wire_out_close(&out->out, out->synced);
}

void trc_out_file_abort(trc_out_file *out)
{
    TRC_FUNC_SCOPE();
    if (out->file != nullptr) {
        fclose(out->file);
        out->file = nullptr;
    }
    drop_pending(out);
    wire_out_drop(&out->out);
}

void trc_out_file_remove_pending(void)
{
    for (int i = 0; i < kPendingSlots; ++i) {
        trc_out_file *out = g_pending[i];
        if (out != nullptr) {
            wire_out_remove_unwritten(&out->out);
        }
    }
}

#include "tracer/trc_out_file.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tracer/trc_error.h"
#include "tracer/trc_file.h"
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

// The stream's bytes into the output; a short count marks the stream as failed. After a failure
// the output takes nothing more, so the file never holds a later line without the lost one.
ssize_t write_output(void *cookie, const char *data, size_t size)
{
    trc_out_file *out = static_cast<trc_out_file *>(cookie);
    size_t done = 0;
    out_file_write(&out->out, data, size, &done);
    return ssize_t(done);
}

// Standard output, once taken, and the stream it replaced.
trc_out_file g_stdout;
trc_out_file *volatile g_stdout_taken;
FILE *g_stdout_before;

// The stream over `out`: its bytes go to out->out.
FILE *open_stream(trc_out_file *out)
{
    cookie_io_functions_t io = {nullptr, write_output, nullptr, nullptr};
    return fopencookie(out, "w", io);
}

// A name of the standard output taken (/dev/stdout, /dev/fd/1) is that output: the signal
// handler's lines, written through the taken one, wait for the end of this one's line too, and a
// forced exit finishes its open line. A regular file takes each write whole and needs none of it.
void share_stdout_lines(trc_out_file *out)
{
    const trc_out_file *taken = g_stdout_taken;
    if (taken != nullptr && !out->out.regular && out->out.dev == taken->out.dev &&
        out->out.ino == taken->out.ino) {
        out_file_share_lines(&out->out, &g_stdout.out);
    }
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
    // Known to the forced exit before the file exists: the open fills in what it made.
    add_pending(out);
    // A stop request (a signal) ends the wait for a FIFO's reader, or for room in a FIFO or pipe
    // whose reader does not read, as it ends a collection.
    if (out_file_open(&out->out, path, trc_output_stop_requested) != 0) {
        int error = errno;
        out->stopped = error == EINTR && trc_output_stop_requested();
        drop_pending(out);
        errno = error;
        return -1;
    }
    out->file = open_stream(out);
    if (out->file == nullptr) {
        int error = errno;
        out_file_drop(&out->out);
        drop_pending(out);
        errno = error;
        return -1;
    }
    if (out->out.given) {
        // Unbuffered as standard output is, so that the lines keep their order with its other lines.
        setvbuf(out->file, nullptr, _IONBF, 0);
        share_stdout_lines(out);
    }
    return 0;
}

int trc_out_file_commit(trc_out_file *out)
{
    TRC_FUNC_SCOPE();
    bool failed = fflush(out->file) != 0 || ferror(out->file);
    fclose(out->file);
    out->file = nullptr;
    if (failed) {
        int error = out->out.error != 0 ? out->out.error : EIO;
        out_file_drop(&out->out);
        drop_pending(out);
        errno = error;
        return -1;
    }
    drop_pending(out);
    return out_file_close(&out->out, out->synced);
}

void trc_out_file_abort(trc_out_file *out)
{
    TRC_FUNC_SCOPE();
    if (out->file != nullptr) {
        fclose(out->file);
        out->file = nullptr;
    }
    out_file_drop(&out->out);
    drop_pending(out);
}

bool trc_out_file_stopped(const trc_out_file *out)
{
    // A write(2) that a signal interrupts is carried on: only a stop fails one with EINTR.
    return out->stopped || out->out.error == EINTR;
}

void trc_out_file_name_failed_write(const trc_out_file *file)
{
    if (file != nullptr && file->out.error != 0 && file->out.path[0] != '\0') {
        trc_set_last_error("Failed to write the parsed events to %s, Reason: %s", file->out.path,
                           strerror(file->out.error));
    }
}

void trc_out_file_remove_pending(void)
{
    for (int i = 0; i < kPendingSlots; ++i) {
        trc_out_file *out = g_pending[i];
        if (out != nullptr) {
            out_file_remove_unwritten(&out->out);
        }
    }
}

int trc_out_file_take_stdout(void)
{
    if (g_stdout_taken != nullptr) {
        return 0;
    }
    memset(&g_stdout, 0, sizeof(g_stdout));
    // A terminal is the user's to stop and start: its writes wait as they always did, and a ^C
    // does not cut a listing that scrolls by.
    int (*stop)(void) = isatty(STDOUT_FILENO) == 1 ? nullptr : trc_output_stop_requested;
    if (out_file_attach(&g_stdout.out, STDOUT_FILENO, stop) != 0) {
        return -1;
    }
    g_stdout.file = open_stream(&g_stdout);
    if (g_stdout.file == nullptr) {
        return -1;
    }
    setvbuf(g_stdout.file, nullptr, _IONBF, 0);
    fflush(stdout);
    g_stdout_before = stdout;
    stdout = g_stdout.file;
    g_stdout_taken = &g_stdout;
    return 0;
}

void trc_out_file_give_back_stdout(void)
{
    if (g_stdout_taken == nullptr) {
        return;
    }
    stdout = g_stdout_before;
    fclose(g_stdout.file);
    g_stdout.file = nullptr;
    // A handler's line still kept goes out before standard output is the caller's again; the
    // handler comes in only while that waits for room, and then keeps its line behind.
    const sigset_t stops = out_file_stop_signals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    out_file_close(&g_stdout.out, false);
    g_stdout_taken = nullptr;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

const trc_out_file *trc_out_file_stdout(void)
{
    return g_stdout_taken;
}

bool trc_out_file_stdout_stopped(void)
{
    const trc_out_file *taken = g_stdout_taken;
    return taken != nullptr && trc_out_file_stopped(taken);
}

void trc_out_file_stdout_exit(void (*finish)(void))
{
    trc_out_file *taken = g_stdout_taken;
    if (taken != nullptr) {
        out_file_exit(&taken->out, finish);
    } else {
        finish();
    }
}

void trc_out_file_stdout_write_now(const char *data, size_t size)
{
    trc_out_file *taken = g_stdout_taken;
    if (taken != nullptr) {
        out_file_write_now(&taken->out, data, size);
    } else if (write(STDOUT_FILENO, data, size) < 0) {
        // Nothing more can be said about an output that refuses a status line.
    }
}

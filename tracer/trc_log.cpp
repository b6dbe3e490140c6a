#include "tracer/trc_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_access/out_file.h"
#include "device_access/out_file_names.h"
#include "tracer/trc_file.h"

uint16_t trc_tracer_module_id;
uint16_t trc_vdra_module_id;

namespace
{

// ttrace keeps pointers to these tables, so they live for the whole process.
const ttrace_class kTracerClasses[] = {
    {"TRC_INFO", TRC_INFO},     {"TRC_INFO1", TRC_INFO1},   {"TRC_INFO2", TRC_INFO2},
    {"TRC_INFO3", TRC_INFO3},   {"TRC_MEM", TRC_MEM},       {"TRC_MEM1", TRC_MEM1},
    {"TRC_MEM2", TRC_MEM2},     {"TRC_MEM3", TRC_MEM3},     {"TRC_DEBUG", TRC_DEBUG},
    {"TRC_DEBUG1", TRC_DEBUG1}, {"TRC_DEBUG2", TRC_DEBUG2}, {"TRC_DEBUG3", TRC_DEBUG3},
};
const ttrace_class kVdraClasses[] = {{"CR_READ", CR_READ}, {"CR_WRITE", CR_WRITE}};

struct run_log_state {
    std::string path;
    bool has_path = false;
    // Opened for appending once for the run.
    int fd = -1;
    // The file opened, a regular one only: what the end of the run may remove.
    bool regular = false;
    dev_t dev = 0;
    ino_t ino = 0;
    unsigned errors = 0;
    unsigned warnings = 0;
};
run_log_state g_run_log;

// Lines gathered since the last write, whole lines only. They are written once per chunk of
// events and before anything else the user sees (a status line, the exit, a fatal signal), so
// a signal handler may write them too: plain storage, lengths stored after the bytes.
constexpr size_t kPendingSize = size_t{64} << 10;
struct run_log_pending {
    char data[kPendingSize];
    volatile size_t len;
    volatile size_t done; /* of `len`, already written by a signal handler */
    volatile int fd;
    unsigned errors; /* lines gathered and not yet written */
    unsigned warnings;
};
run_log_pending g_pending = {{}, 0, 0, -1, 0, 0};

}  // namespace

void trc_log_init(ttrace_context *context)
{
    trc_tracer_module_id = ttrace_register_module(context, "TRACER", kTracerClasses,
                                                  sizeof(kTracerClasses) / sizeof(kTracerClasses[0]));
    trc_vdra_module_id =
        ttrace_register_module(context, "VDRA", kVdraClasses, sizeof(kVdraClasses) / sizeof(kVdraClasses[0]));
}

int trc_setup_logging()
{
    ttrace_context *context = ttrace_create_context();
    // The ttrace configuration's wait for data, and a FIFO log's wait for its reader, end on a stop.
    ttrace_set_stop_requested(trc_input_stop_requested);
    trc_log_init(context);
    return ttrace_help() == 1 ? 1 : 0;
}

namespace
{

// Allocations left before the one that fails; 0: none fails.
unsigned long g_alloc_fail_countdown;

bool alloc_fails()
{
    return g_alloc_fail_countdown != 0 && --g_alloc_fail_countdown == 0;
}

}  // namespace

void trc_alloc_fail_at(unsigned long n)
{
    g_alloc_fail_countdown = n;
}

void *trc_calloc_logged(size_t size, const char *function)
{
    TRC_LOG(TRC_MEM1, "Allocating: %zu [bytes] in function: %s\n", size, function);
    return alloc_fails() ? nullptr : calloc(1, size);
}

char *trc_strdup_logged(const char *text, const char *function)
{
    TRC_LOG(TRC_MEM1, "Allocating: %zu [bytes] in function: %s\n", strlen(text) + 1, function);
    return alloc_fails() ? nullptr : strdup(text);
}

void *trc_realloc_logged(void *ptr, size_t size, const char *function)
{
    TRC_LOG(TRC_MEM1, "Allocating: %zu [bytes] in function: %s\n", size, function);
    return alloc_fails() ? nullptr : realloc(ptr, size);
}

void trc_free_logged(void *ptr, const char *function)
{
    if (ptr == nullptr) {
        return;
    }
    TRC_LOG(TRC_MEM, "Freeing allocated buffer: %p in function: %s\n", ptr, function);
    free(ptr);
}

trc_run_log_start trc_run_log_init(const char *path)
{
    TRC_FUNC_SCOPE();
    trc_run_log_close();
    // Created or truncated now; every line is then added at its end. A FIFO's reader is waited for
    // as any output's, until the run is asked to stop.
    int fd = out_file_open_waiting(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC,
                                   trc_input_stop_requested);
    if (fd < 0) {
        // A file the program refuses to be its run log (one it holds open, an input of the run) is
        // told, with the reason, as the run log tells a line it cannot add.
        // One that is an input refuses the run: its lines would go into what the run reads.
        const int error = errno;
        if (error == OUT_FILE_EHELD || error == OUT_FILE_EINPUT) {
            fprintf(stderr, "Failed to open log file: %s, Reason: %s\n", path, out_file_reason(error));
        }
        if (error == OUT_FILE_EINPUT) {
            return TRC_RUN_LOG_AN_INPUT;
        }
        return error == EINTR && trc_input_stop_requested() ? TRC_RUN_LOG_STOPPED : TRC_RUN_LOG_STARTED;
    }
    struct stat st;
    g_run_log.regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    g_run_log.dev = g_run_log.regular ? st.st_dev : 0;
    g_run_log.ino = g_run_log.regular ? st.st_ino : 0;
    g_run_log.path = path;
    g_run_log.has_path = true;
    g_run_log.fd = fd;
    g_pending.fd = fd;
    // A run that ends through exit() still leaves its gathered lines.
    static bool flush_at_exit = atexit(trc_run_log_flush) == 0;
    (void)flush_at_exit;
    return TRC_RUN_LOG_STARTED;
}

void trc_run_log_close()
{
    trc_run_log_flush();
    g_pending.fd = -1;
    if (g_run_log.fd >= 0) {
        close(g_run_log.fd);
    }
    g_run_log = run_log_state();
}

namespace
{

// "-W- [n   ]" or "-E- [n   ]" with the number of lines so far, left-aligned in four columns;
// the length written (at most 15 characters).
size_t put_line_head(char *out, trc_run_log_kind kind)
{
    memcpy(out, kind == TRC_RUN_LOG_WARNING ? "-W- [" : "-E- [", 5);
    char digits[16];
    size_t n = 0;
    unsigned number = g_run_log.errors + g_run_log.warnings;
    do {
        digits[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    size_t len = 5;
    while (n > 0) {
        out[len++] = digits[--n];
    }
    while (len < 9) {
        out[len++] = ' ';
    }
    out[len++] = ']';
    return len;
}

void count_line(trc_run_log_kind kind, unsigned *errors, unsigned *warnings)
{
    if (kind == TRC_RUN_LOG_WARNING) {
        (*warnings)++;
    } else {
        (*errors)++;
    }
}

// One write of [data, data + len); the bytes written. On a regular file a short write means
// the disk is full.
size_t write_once(int fd, const char *data, size_t len, int *error)
{
    ssize_t n = write(fd, data, len);
    if (n != ssize_t(len)) {
        *error = n < 0 ? errno : ENOSPC;
    }
    return n < 0 ? 0 : size_t(n);
}

// Writes lines of the log: they are in the file whole and in order, or none of them (a full
// disk took part of them), and lines not written are not counted.
void write_lines(const char *data, size_t len, unsigned errors, unsigned warnings)
{
    int error = 0;
    size_t put = write_once(g_run_log.fd, data, len, &error);
    if (put == len) {
        return;
    }
    struct stat st;
    if (put > 0 && fstat(g_run_log.fd, &st) == 0 && st.st_size >= off_t(put) &&
        ftruncate(g_run_log.fd, st.st_size - off_t(put)) != 0) {
        error = errno;
    }
    fprintf(stderr, "Failed to open log file: %s, Reason: %s\n", g_run_log.path.c_str(), strerror(error));
    g_run_log.errors -= errors;
    g_run_log.warnings -= warnings;
}

void write_pending()
{
    size_t from = g_pending.done;
    if (from < g_pending.len) {
        write_lines(g_pending.data + from, g_pending.len - from, g_pending.errors, g_pending.warnings);
    }
    g_pending.len = 0;
    g_pending.done = 0;
    g_pending.errors = 0;
    g_pending.warnings = 0;
}

// Adds one line to the gathered ones, writing them first when it does not fit; a line longer
// than all the room is written alone after them.
void emit_line(trc_run_log_kind kind, const char *line, size_t len)
{
    if (len > kPendingSize - g_pending.len) {
        trc_run_log_flush();
    }
    count_line(kind, &g_run_log.errors, &g_run_log.warnings);
    if (len > kPendingSize) {
        unsigned errors = 0;
        unsigned warnings = 0;
        count_line(kind, &errors, &warnings);
        write_lines(line, len, errors, warnings);
        return;
    }
    count_line(kind, &g_pending.errors, &g_pending.warnings);
    memcpy(g_pending.data + g_pending.len, line, len);
    // A signal handler sees the line only once all of it is in place.
    std::atomic_signal_fence(std::memory_order_release);
    g_pending.len = g_pending.len + len;
}

}  // namespace

void trc_run_log_write(trc_run_log_kind kind, const char *format, ...)
{
    if (!g_run_log.has_path) {
        return;
    }
    char small[4096];
    size_t head = put_line_head(small, kind);
    va_list args;
    va_start(args, format);
    int body = vsnprintf(small + head, sizeof(small) - head, format, args);
    va_end(args);
    body = body < 0 ? 0 : body;
    // A line longer than the stack buffer is formatted again on the heap, never cut.
    std::string large;
    char *line = small;
    size_t len = head + size_t(body) + 1;
    if (len > sizeof(small) - 1) {
        large.assign(len + 1, '\0');
        memcpy(&large[0], small, head);
        va_start(args, format);
        vsnprintf(&large[0] + head, size_t(body) + 1, format, args);
        va_end(args);
        line = &large[0];
    }
    line[len - 1] = '\n';
    emit_line(kind, line, len);
}

void trc_run_log_write_text(trc_run_log_kind kind, const char *text, size_t len)
{
    if (!g_run_log.has_path) {
        return;
    }
    char small[4096];
    if (len > sizeof(small) - 32) {
        trc_run_log_write(kind, "%.*s", static_cast<int>(len), text);
        return;
    }
    size_t head = put_line_head(small, kind);
    memcpy(small + head, text, len);
    small[head + len] = '\n';
    emit_line(kind, small, head + len + 1);
}

void trc_run_log_flush()
{
    if (g_pending.len == 0 || !g_run_log.has_path) {
        return;
    }
    // The signals whose handlers write the gathered lines wait, so no line is written twice.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    write_pending();
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void trc_run_log_flush_from_signal()
{
    int fd = g_pending.fd;
    size_t len = g_pending.len;
    size_t done = g_pending.done;
    if (fd < 0 || done >= len) {
        return;
    }
    int error = 0;
    g_pending.done = done + write_once(fd, g_pending.data + done, len - done, &error);
}

void trc_run_log_remove_empty_from_signal()
{
    // The counters count a line from before it is gathered: a log that may hold one is kept.
    if (g_pending.fd >= 0 && g_run_log.errors == 0 && g_run_log.warnings == 0 &&
        trc_run_log_names_its_file()) {
        unlink(g_run_log.path.c_str());
    }
}

void trc_run_log_counters(unsigned *errors, unsigned *warnings)
{
    *errors = g_run_log.errors;
    *warnings = g_run_log.warnings;
}

const char *trc_run_log_path()
{
    return g_run_log.has_path ? g_run_log.path.c_str() : nullptr;
}

bool trc_run_log_names_its_file()
{
    struct stat st;
    return g_run_log.has_path && g_run_log.regular && lstat(g_run_log.path.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode) && st.st_dev == g_run_log.dev && st.st_ino == g_run_log.ino;
}

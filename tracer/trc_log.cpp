#include "tracer/trc_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tracer/trc_common.h"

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
    // Opened for appending once for the run; each line is one write on it.
    int fd = -1;
    unsigned errors = 0;
    unsigned warnings = 0;
};
run_log_state g_run_log;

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

void trc_run_log_init(const char *path)
{
    TRC_FUNC_SCOPE();
    trc_run_log_close();
    int fd = trc_open_regular_file(path, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) {
        return;
    }
    if (ftruncate(fd, 0) != 0) {
        close(fd);
        return;
    }
    g_run_log.path = path;
    g_run_log.has_path = true;
    g_run_log.fd = fd;
}

void trc_run_log_close()
{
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

// One write per line: the line is in the file, whole and in order, before the next begins.
void emit_line(trc_run_log_kind kind, const char *line, size_t len)
{
    ssize_t put = write(g_run_log.fd, line, len);
    if (put != ssize_t(len)) {
        int error = put < 0 ? errno : ENOSPC;
        // A full disk took part of the line: the log keeps the whole lines before it.
        struct stat st;
        if (put > 0 && fstat(g_run_log.fd, &st) == 0 && st.st_size >= put &&
            ftruncate(g_run_log.fd, st.st_size - put) != 0) {
            error = errno;
        }
        fprintf(stderr, "Failed to open log file: %s, Reason: %s\n", g_run_log.path.c_str(), strerror(error));
        return;
    }
    if (kind == TRC_RUN_LOG_WARNING) {
        g_run_log.warnings++;
    } else {
        g_run_log.errors++;
    }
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

void trc_run_log_counters(unsigned *errors, unsigned *warnings)
{
    *errors = g_run_log.errors;
    *warnings = g_run_log.warnings;
}

const char *trc_run_log_path()
{
    return g_run_log.has_path ? g_run_log.path.c_str() : nullptr;
}

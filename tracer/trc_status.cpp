#include "tracer/trc_status.h"

#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tracer/trc_log.h"
#include "tracer/trc_out_file.h"

namespace
{

volatile sig_atomic_t g_csv_mode;
volatile sig_atomic_t g_on_terminal;
// The last status text ended without a line end: the next status line starts on a line of its own.
volatile sig_atomic_t g_line_open;

const char kDefaultColour[] = "\033[39m";
const char *const kColours[] = {"\033[34m", "\033[32m", "\033[31m"};

// Bounded appends into the line buffer; the line is cut when it does not fit.
struct line_buf {
    char data[4096];
    size_t len = 0;
    void put(const char *s)
    {
        size_t n = strlen(s);
        n = n < sizeof(data) - len ? n : sizeof(data) - len;
        memcpy(data + len, s, n);
        len += n;
    }
};

// The line in its buffer: csv mark, coloured tag and text, line end.
void build_line(line_buf *line, trc_status_kind kind, const char *text, int newline)
{
    const char *tag = kind == TRC_STATUS_ERROR ? "-E-\t" : "-I-\t";
    if (g_line_open) {
        line->put("\n");
    }
    size_t text_len = strlen(text);
    g_line_open = !newline && (text_len == 0 || text[text_len - 1] != '\n');
    if (g_csv_mode && kind != TRC_STATUS_ERROR) {
        line->put("#");
    }
    const char *pieces[] = {tag, text};
    for (const char *piece : pieces) {
        if (g_on_terminal) {
            line->put(kColours[kind]);
        }
        line->put(piece);
        if (g_on_terminal) {
            line->put(kDefaultColour);
        }
    }
    if (newline) {
        line->put("\n");
    }
}

}  // namespace

void trc_status_init(int csv_mode)
{
    g_csv_mode = csv_mode != 0;
    g_on_terminal = isatty(STDOUT_FILENO) == 1;
}

void trc_status_write(trc_status_kind kind, const char *text, int newline, bool after_line_end)
{
    trc_run_log_flush_from_signal();
    line_buf line;
    if (after_line_end) {
        line.put("\n");
    }
    build_line(&line, kind, text, newline);
    trc_out_file_stdout_write_now(line.data, line.len);
}

// Ordinary lines go through stdio, in order with everything else the program prints there.
void trc_status_print(trc_status_kind kind, int newline, const char *format, ...)
{
    char text[3072];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Whatever the run log gathered is in it before the user reads on.
    trc_run_log_flush();
    line_buf line;
    build_line(&line, kind, text, newline);
    fwrite(line.data, 1, line.len, stdout);
}

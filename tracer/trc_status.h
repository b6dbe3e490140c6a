// trelvik's status lines on standard output: "-I-\t" information (after "#" in csv mode),
// "-E-\t" errors, coloured only when standard output is a terminal.
#pragma once

enum trc_status_kind {
    TRC_STATUS_INFO,    /* blue */
    TRC_STATUS_SUCCESS, /* green information */
    TRC_STATUS_ERROR,   /* red */
};

/* Remembers the csv mode and whether standard output is a terminal. */
void trc_status_init(int csv_mode);

/* One status line: the tag, the text and, when `newline` is set, a line end. */
void trc_status_print(trc_status_kind kind, int newline, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
#define trc_status_info(...) trc_status_print(TRC_STATUS_INFO, 1, __VA_ARGS__)
#define trc_status_success(...) trc_status_print(TRC_STATUS_SUCCESS, 1, __VA_ARGS__)
#define trc_status_error(...) trc_status_print(TRC_STATUS_ERROR, 1, __VA_ARGS__)

/* For the signal handler: the text as it is (after a line end, with `after_line_end`), written
 * without stdio (standard output is unbuffered, so nothing of stdio's is pending) and without
 * waiting: what standard output has no room for now is kept to go out before its next bytes, and
 * nothing goes after a failed write (trc_out_file_stdout_write_now). */
void trc_status_write(trc_status_kind kind, const char *text, int newline, bool after_line_end);

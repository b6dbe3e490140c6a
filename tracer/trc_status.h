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

/* One status line: the tag, the text and a line end. */
void trc_status_info(const char *format, ...) __attribute__((format(printf, 1, 2)));
void trc_status_success(const char *format, ...) __attribute__((format(printf, 1, 2)));
void trc_status_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* An error line without the line end. */
void trc_status_error_no_newline(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* For the signal handler: the text as it is, with one write(2) and no stdio (standard output is
 * unbuffered, so nothing of stdio's is pending). */
void trc_status_write(trc_status_kind kind, const char *text, int newline);

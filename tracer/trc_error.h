// The tracer's return codes and its process-wide last-error text: every tracer function returns
// a code and leaves one message, which a caller may quote in its own after "Reason: ".
#pragma once

#include <cstddef>

enum trc_ret_code {
    TRC_RET_OK = 0,
    TRC_RET_INVALID_OBJ_ERR = 1, /* a required object or argument is missing */
    TRC_RET_MEM_ERR = 2,
    TRC_RET_GENERAL_ERR = 3,
    TRC_RET_DEV_ERR = 4, /* device type or device state */
    TRC_RET_IO_ERR = 5,  /* files and streams */
    TRC_RET_SYNTAX_ERR = 6,
    TRC_RET_KVT_ERR = 7, /* device access failed */
};

#define TRC_LAST_ERROR_SIZE 1024

/* Formats one message into the last-error text (cut to its size). */
void trc_set_last_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* Copies a finished message into the last-error text (cut to its size), for hot paths that
 * build their messages without printf. */
void trc_set_last_error_text(const char *text, size_t len);
/* A snapshot copy of the last-error text, safe to pass while a new message is formatted. */
const char *trc_get_last_error();
/* The last-error text itself, for a caller that reads it before anything sets it again. */
const char *trc_get_last_error_ref();
/* Sets `text` with its one "%s" replaced by the last-error text: a caller's own message around
 * the reason of the failure it saw (a text without "%s" is set as it is). */
void trc_wrap_last_error(const char *text);
const char *trc_get_exit_code_str(int code);

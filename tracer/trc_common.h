// Tracer common utilities: the tracer's own device types and their predicates, the return
// codes with the process-wide last-error text, and the number and text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

/* The tracer device types, as stored in dump files (3 to 8 do not exist). */
enum trc_dev_type : uint32_t {
    TRC_DEV_HV2 = 1,
    TRC_DEV_HV3 = 2,
    TRC_DEV_PL = 9,
    TRC_DEV_OVK = 10,
    TRC_DEV_HV3PLUS = 11,
    TRC_DEV_GLD = 12,
    TRC_DEV_HV4 = 13,
    TRC_DEV_TRV = 14,
    TRC_DEV_HV4LE = 15,
    TRC_DEV_GLD2 = 16,
    TRC_DEV_HV5 = 17,
    TRC_DEV_HV6 = 18,
    TRC_DEV_DRAVON = 19,
    TRC_DEV_MARLOW2 = 20,
    TRC_DEV_SEVRIN = 21,
    TRC_DEV_HV6VE = 22,
    TRC_DEV_SEVRIN2 = 23,
    TRC_DEV_MARLOW3 = 24,
    TRC_DEV_HV6LE = 25,
    TRC_DEV_HV7 = 26,
    TRC_DEV_UNKNOWN = 27,
};

/* The families of tracer device types that share one tracer-unit layout and FIFO geometry. */
enum trc_dev_family : int {
    TRC_FAMILY_NONE = -1,
    TRC_FAMILY_OLD = 0,
    TRC_FAMILY_PL,
    TRC_FAMILY_OVK,
    TRC_FAMILY_HV4,
    TRC_FAMILY_GLD,
    TRC_FAMILY_HV5,
    TRC_FAMILY_HV6,
    TRC_FAMILY_DRAVON,
    TRC_FAMILY_COUNT,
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
const char *trc_get_exit_code_str(int code);

const char *trc_dev_type_to_str(uint32_t type);
uint32_t trc_str_to_dev_type(const char *name);
uint32_t trc_get_device_event_size(uint32_t type);
/* The family of a tracer device type; TRC_FAMILY_NONE for a type without one. */
int trc_dev_family_of(uint32_t type);
/* The tracer device type of a device-type id of device identification; TRC_DEV_UNKNOWN when the
 * tracer does not support it. */
uint32_t trc_dev_type_of_device(uint32_t device_type_id);

int trc_is_legacy_hv(uint32_t type);
int trc_is_pl(uint32_t type);
int trc_is_ovk(uint32_t type);
int trc_is_gld(uint32_t type);
int trc_is_hv4(uint32_t type);
int trc_is_trv(uint32_t type);
int trc_is_hv4le(uint32_t type);
int trc_is_gld2(uint32_t type);
int trc_is_hv5(uint32_t type);
int trc_is_hv6(uint32_t type);
int trc_is_dravon(uint32_t type);
int trc_is_marlow2(uint32_t type);
int trc_is_sevrin(uint32_t type);
int trc_is_hv6ve(uint32_t type);
int trc_is_sevrin2(uint32_t type);
int trc_is_marlow3(uint32_t type);
int trc_is_hv6le(uint32_t type);
int trc_is_hv7(uint32_t type);
/* Device types whose event ids are assigned at configuration time. */
int trc_is_dynamic_id_dev(uint32_t type);

/* Size of a file in bytes, 0 with the last-error text set on failure. */
int64_t trc_get_file_size(const char *path);
/* open(2) for the program's fixed-name files: never through a symbolic link and only onto a
 * regular file (errno ELOOP or EINVAL otherwise). The descriptor, or -1 with errno set. */
int trc_open_regular_file(const char *path, int flags);
int trc_is_directory(const char *path);

/* The run was asked to stop (a signal): input that may wait (a pipe, a FIFO) stops waiting.
 * Set from the signal handler, so it only sets a flag. */
void trc_request_input_stop(void);
int trc_input_stop_requested(void);
/* fopen(path, "rb") for input that may wait for data: a regular file opens as usual; anything
 * else reads through poll(2), so a stop request ends a wait with a read error (errno EINTR). */
FILE *trc_open_input(const char *path);

/* Whole-text conversions with base detection (decimal, 0x hexadecimal, leading 0 octal).
 * Surrounding white space is allowed; anything else after the number, a sign or a value
 * wider than the target is refused with TRC_RET_SYNTAX_ERR. */
int trc_string_to_u32(const char *text, uint32_t *out);
int trc_string_to_u64(const char *text, uint64_t *out);

int trc_is_space(char c);
int trc_is_empty_line(const char *text);
int trc_is_comment_line(const char *text);
int trc_str_trim_cmp(const char *a, const char *b);
/* Copies at most size - 1 bytes and always terminates; a bounded strcpy. */
void trc_copy_str(char *dst, size_t size, const char *src);

// The tracer's text helpers: whole-text number conversions, white space, empty and comment
// lines, the trimmed comparison and the bounded copy.
#pragma once

#include <cstddef>
#include <cstdint>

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

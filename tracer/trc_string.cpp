// The tracer's text helpers: whole-text number conversions, white space, empty and comment
// lines, the trimmed comparison and the bounded copy.
#include "tracer/trc_string.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tracer/trc_error.h"

namespace
{

// Shared by both widths: the whole text must be one unsigned number in C notation.
int string_to_number(const char *text, uint64_t limit, unsigned bits, uint64_t *out)
{
    if (text == nullptr) {
        trc_set_last_error("Bad integer string : NULL");
        return TRC_RET_INVALID_OBJ_ERR;
    }
    if (*text == '\0') {
        trc_set_last_error("Bad integer string syntax: EMPTY STRING");
        return TRC_RET_SYNTAX_ERR;
    }
    const char *p = text;
    while (trc_is_space(*p)) {
        p++;
    }
    char *end = nullptr;
    errno = 0;
    // strtoull would accept a minus sign and wrap, turning "-1" into the largest value. With a
    // sign it is not called, so end stays null and the next check refuses the text.
    unsigned long long value = (*p == '-' || *p == '+') ? 0 : strtoull(p, &end, 0);
    if (end == nullptr || end == p) {
        trc_set_last_error("Bad integer string syntax: %s", text);
        return TRC_RET_SYNTAX_ERR;
    }
    // A 64-bit value cannot exceed its limit, so there ERANGE alone catches an overflow, which is
    // why errno is cleared first. For 32 bits, "0x100000000" converts well and fails on the limit.
    if (errno == ERANGE || value > limit) {
        trc_set_last_error("Integer is out of (%u bit widtt)range : %s", bits, text);
        return TRC_RET_SYNTAX_ERR;
    }
    while (trc_is_space(*end)) {
        end++;
    }
    // "08" is refused here: the leading 0 selects octal, the conversion stops at the 8 and the
    // rest is not white space.
    if (*end != '\0') {
        trc_set_last_error("Bad integer string syntax: %s", text);
        return TRC_RET_SYNTAX_ERR;
    }
    *out = value;
    return TRC_RET_OK;
}

// The bounds of a text without its surrounding white space.
void trim_bounds(const char *text, const char **begin, size_t *len)
{
    while (trc_is_space(*text)) {
        text++;
    }
    size_t n = strlen(text);
    while (n > 0 && trc_is_space(text[n - 1])) {
        n--;
    }
    *begin = text;
    *len = n;
}

}  // namespace

int trc_string_to_u32(const char *text, uint32_t *out)
{
    uint64_t value = 0;
    int rc = string_to_number(text, UINT32_MAX, 32, &value);
    // On failure the caller's variable keeps its old value.
    if (rc == TRC_RET_OK) {
        *out = static_cast<uint32_t>(value);
    }
    return rc;
}

int trc_string_to_u64(const char *text, uint64_t *out)
{
    return string_to_number(text, UINT64_MAX, 64, out);
}

int trc_is_space(char c)
{
    // Plain char may be signed; 0x85 and 0xa0 would then be negative and match nothing. The
    // terminator does not count as space, which ends the skipping loops.
    unsigned char u = static_cast<unsigned char>(c);
    return u == 4 || (u >= 9 && u <= 13) || u == 32 || u == 0x85 || u == 0xa0;
}

int trc_is_empty_line(const char *text)
{
    for (; *text != '\0'; text++) {
        if (!trc_is_space(*text)) {
            return 0;
        }
    }
    return 1;
}

int trc_is_comment_line(const char *text)
{
    while (trc_is_space(*text)) {
        text++;
    }
    return text[0] == '#' || (text[0] == '"' && text[1] == '#');
}

// Bytes compare as signed, so those from 0x80 up sort before ASCII. A text that is the start of
// the other comes first: " ab " against "abc" gives -1.
int trc_str_trim_cmp(const char *a, const char *b)
{
    const char *pa = nullptr;
    const char *pb = nullptr;
    size_t la = 0;
    size_t lb = 0;
    trim_bounds(a, &pa, &la);
    trim_bounds(b, &pb, &lb);
    for (size_t i = 0; i < la && i < lb; i++) {
        signed char ca = static_cast<signed char>(pa[i]);
        signed char cb = static_cast<signed char>(pb[i]);
        if (ca != cb) {
            return ca > cb ? 1 : -1;
        }
    }
    if (la == lb) {
        return 0;
    }
    return la < lb ? -1 : 1;
}

void trc_copy_str(char *dst, size_t size, const char *src)
{
    // With size 0, size - 1 would wrap to the largest size_t. With size 4, "abcdef" is cut to
    // "abc".
    if (size == 0) {
        return;
    }
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// The listing's numbers and text, written through a cursor into room reserved beforehand, so no
// piece checks for space; the numbers are converted here instead of through printf. Inline: the
// parser writes several for every event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tracer/trc_event.h"

namespace trc_parser
{

// The short timestamp column shows the low 40 bits of a full timestamp in decimal.
constexpr uint64_t kLow40 = (uint64_t{1} << 40) - 1;

inline constexpr char kDecPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char *put_text(char *p, const char *s, size_t n)
{
    memcpy(p, s, n);
    return p + n;
}

// A name kept in a 65-byte array (at most 64 characters): copied as a whole block, which is
// cheaper than a copy of its exact length; the cursor then moves by the length only.
inline char *put_name64(char *p, const char *name, size_t n)
{
    memcpy(p, name, 64);
    return p + n;
}

inline char *put_char(char *p, char c)
{
    *p = c;
    return p + 1;
}

inline char *put_fill(char *p, char c, size_t n)
{
    memset(p, c, n);
    return p + n;
}

inline unsigned decimal_digits(uint64_t v)
{
    static const uint64_t kPow10[] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull,
                                      1000000000000000000ull,
                                      10000000000000000000ull};
    unsigned bits = 64 - unsigned(__builtin_clzll(v | 1));
    unsigned t = (bits * 1233) >> 12;  // log10 of 2^bits, rounded down
    unsigned n = t + 1 - (v < kPow10[t] ? 1 : 0);
    return n == 0 ? 1 : n;
}

// Leading zeros of up to 16 digits are one fixed-size store that the digits then overwrite;
// the cursor always has room for it.
inline constexpr char kZeros[] = "0000000000000000";

inline char *put_zero_padding(char *p, char *digits_start)
{
    memcpy(p, kZeros, 16);
    if (digits_start - p > 16) {
        memset(p + 16, '0', size_t(digits_start - p) - 16);
    }
    return p;
}

// The last `pairs` pairs of decimal digits of a number, written backwards ending at q.
inline char *put_dec_pairs(char *q, uint32_t v, unsigned pairs)
{
    for (unsigned i = 0; i < pairs; i++) {
        q -= 2;
        memcpy(q, kDecPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    return q;
}

// Zero-padded decimal, as "%0*lu".
inline char *put_dec(char *p, uint64_t v, unsigned width)
{
    unsigned n = decimal_digits(v);
    unsigned total = n > width ? n : width;
    char *end = p + total;
    if (total > n) {
        put_zero_padding(p, end - n);
    }
    char *q = end;
    // Eight digits at a time on 32 bits: timestamps have up to twelve.
    while (v >= 100000000) {
        q = put_dec_pairs(q, static_cast<uint32_t>(v % 100000000), 4);
        v /= 100000000;
    }
    auto rest = static_cast<uint32_t>(v);
    while (rest >= 100) {
        q = put_dec_pairs(q, rest, 1);
        rest /= 100;
    }
    if (rest >= 10) {
        memcpy(q - 2, kDecPairs + 2 * rest, 2);
    } else {
        q[-1] = static_cast<char>('0' + rest);
    }
    return end;
}

// Digits and flags are made in words whose lowest byte is the first character stored.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the text words assume little-endian stores");

// The digits of the numbers below 10^4 in each 32-bit half of v, the first in the lowest byte:
// each number split in pairs and each pair in digits, all lanes at once.
inline uint64_t dec_lanes(uint64_t v)
{
    uint64_t hundreds = (v * 10486 >> 20) & 0x0000007f0000007full;
    v = hundreds | (v - 100 * hundreds) << 16;
    uint64_t tens = (v * 103 >> 10) & 0x000f000f000f000full;
    v = tens | (v - 10 * tens) << 8;
    return v + 0x3030303030303030ull;
}

// Eight decimal digits of x < 10^8 in one word.
inline uint64_t dec_word(uint32_t x)
{
    return dec_lanes(x / 10000 | uint64_t{x % 10000} << 32);
}

// The listing's decimal columns of twelve and eight digits, as "%012lu" and "%08lu": numbers
// that fit them are written as fixed digits, with no count of digits.
inline char *put_dec12(char *p, uint64_t v)
{
    if (v >= 1000000000000ull) {
        return put_dec(p, v, 12);
    }
    auto high = static_cast<uint32_t>(dec_lanes(v / 100000000));
    uint64_t low = dec_word(static_cast<uint32_t>(v % 100000000));
    memcpy(p, &high, 4);
    memcpy(p + 4, &low, 8);
    return p + 12;
}

inline char *put_dec8(char *p, uint64_t v)
{
    if (v >= 100000000) {
        return put_dec(p, v, 8);
    }
    uint64_t digits = dec_word(static_cast<uint32_t>(v));
    memcpy(p, &digits, 8);
    return p + 8;
}

// Eight hexadecimal digits of x in one word, the first in its lowest byte: each nibble is
// spread to a byte, and those above 9 get the step from '9' to 'a' (or 'A').
inline uint64_t hex_word(uint32_t x, bool upper)
{
    uint64_t v = x;
    v = (v | v << 16) & 0x0000ffff0000ffffull;
    v = (v | v << 8) & 0x00ff00ff00ff00ffull;
    v = (v | v << 4) & 0x0f0f0f0f0f0f0f0full;
    uint64_t letters = ((v + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    v += 0x3030303030303030ull + letters * (upper ? 'A' - '9' - 1 : 'a' - '9' - 1);
    return __builtin_bswap64(v);
}

// Zero-padded hexadecimal of 32 bits, as "%0*x", for widths up to 8: the word's eight digits
// are stored whole, less the leading zeros the width does not keep (the cursor has room).
inline char *put_hex32(char *p, uint32_t x, unsigned width, bool upper)
{
    unsigned n = (35 - unsigned(__builtin_clz(x | 1))) / 4;
    n = n > width ? n : width;
    uint64_t digits = hex_word(x, upper) >> (8 * (8 - n));
    memcpy(p, &digits, 8);
    return p + n;
}

// Zero-padded hexadecimal, as "%0*lx" or "%0*lX", for widths up to 16.
inline char *put_hex(char *p, uint64_t v, unsigned width, bool upper)
{
    auto high = static_cast<uint32_t>(v >> 32);
    if (high == 0 && width <= 8) {
        return put_hex32(p, static_cast<uint32_t>(v), width, upper);
    }
    p = put_hex32(p, high, width > 8 ? width - 8 : 1, upper);
    return put_hex32(p, static_cast<uint32_t>(v), 8, upper);
}

// "[hh:mm:ss.nnnnnnnnn]" of the cycles at the device frequency.
inline char *put_real_ts(char *p, uint64_t full_ts, uint32_t dev_freq)
{
    // Cycles times 1000 overflow 64 bits for large timestamps, so the product is taken wide.
    unsigned __int128 ns = dev_freq == 0 ? 0 : (unsigned __int128)full_ts * 1000 / dev_freq;
    unsigned __int128 secs = ns / 1000000000u;
    p = put_char(p, '[');
    p = put_dec(p, static_cast<uint64_t>(ns / 3600000000000ull), 2);
    p = put_char(p, ':');
    p = put_dec(p, static_cast<unsigned>(secs / 60 % 60), 2);
    p = put_char(p, ':');
    p = put_dec(p, static_cast<unsigned>(secs % 60), 2);
    p = put_char(p, '.');
    p = put_dec(p, static_cast<unsigned>(ns % 1000000000u), 9);
    return put_char(p, ']');
}

inline char *put_raw(char *p, const trc_event *event)
{
    // Writes 18 characters and a terminator, which the next piece overwrites.
    return p + trc_event_format_raw_str(event, p);
}

inline char *put_short_ts(char *p, uint64_t full_ts, bool dec)
{
    if (dec) {
        return put_dec12(p, full_ts & kLow40);
    }
    p = put_text(p, "0x", 2);
    return put_hex(p, full_ts, 16, false);
}

// A bounded message built without printf, for the texts of undecodable events.
struct msg_buf {
    char data[512];
    size_t len = 0;

    void put(const char *s, size_t n)
    {
        n = n < sizeof(data) - 1 - len ? n : sizeof(data) - 1 - len;
        memcpy(data + len, s, n);
        len += n;
        data[len] = '\0';
    }
    void put(const char *s) { put(s, strlen(s)); }
    void number(uint64_t v, bool hex, bool upper)
    {
        char digits[24];
        char *end = hex ? put_hex(digits, v, 1, upper) : put_dec(digits, v, 1);
        put(digits, size_t(end - digits));
    }
};

}  // namespace trc_parser

// Whole-buffer xz compression and decompression over liblzma. Every call returns the
// produced length or a negative XZ_ERR_* code; with no output buffer it only measures.
#pragma once

#include <cstddef>
#include <cstdint>

enum xz_buffer_error {
    XZ_ERR_UNKNOWN = -1,
    XZ_ERR_MEM_EXCEEDED = -2, /* output larger than the capacity, or a corrupt stream */
    XZ_ERR_INTERNAL_MEM = -3,
    XZ_ERR_PRESET_NO_SUPP = -4,
    XZ_ERR_INTEGRITY_NOT_SUPP = -5,
    XZ_ERR_ENCODE_FAULT = -6, /* the stream ended without any output */
};

int64_t xz_buffer_decompress_crc64(const uint8_t *in, size_t in_len, uint8_t *out, size_t capacity);
int64_t xz_buffer_decompress_crc32(const uint8_t *in, size_t in_len, uint8_t *out, size_t capacity);
int64_t xz_buffer_compress_crc64(uint32_t preset, const uint8_t *in, size_t in_len, uint8_t *out,
                                 size_t capacity);
int64_t xz_buffer_compress_crc32(uint32_t preset, const uint8_t *in, size_t in_len, uint8_t *out,
                                 size_t capacity);

const char *xz_buffer_error_name(int64_t code);

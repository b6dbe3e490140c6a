/*
 * Runs a complete in-memory buffer through liblzma in either direction. The public calls only
 * choose direction, preset and integrity check; xz_buffer_run then sets up the coder, lets
 * xz_buffer_code pump the data through a small stack window, and releases the liblzma state. Each
 * window is copied to the caller's buffer if there is one and otherwise just counted, so a call
 * with null output gives the size to allocate for a second call. liblzma failures come back as
 * negative codes, with separate mappings for encoder setup and for coding.
 */
#include "device_services/xz_buffer.h"

#include <lzma.h>

#include <cstring>

namespace
{

constexpr size_t kWindowSize = 8192;

int64_t coding_error(lzma_ret ret)
{
    switch (ret) {
        case LZMA_MEM_ERROR:
            return XZ_ERR_INTERNAL_MEM;
        case LZMA_DATA_ERROR:
            return XZ_ERR_MEM_EXCEEDED;
        // Truncated input ends here: liblzma reports that no progress is possible, which has no
        // code of its own.
        default:
            return XZ_ERR_UNKNOWN;
    }
}

int64_t encoder_error(lzma_ret ret)
{
    switch (ret) {
        case LZMA_UNSUPPORTED_CHECK:
            return XZ_ERR_INTEGRITY_NOT_SUPP;
        case LZMA_MEM_ERROR:
            return XZ_ERR_INTERNAL_MEM;
        case LZMA_OPTIONS_ERROR:
            return XZ_ERR_PRESET_NO_SUPP;
        default:
            return XZ_ERR_UNKNOWN;
    }
}

// Runs the whole input through the stream; the output passes through a fixed window so
// that a size-only call (no output) needs no buffer of the full length.
int64_t xz_buffer_code(lzma_stream *strm, const uint8_t *in, size_t in_len, uint8_t *out, size_t capacity)
{
    uint8_t window[kWindowSize];
    size_t total = 0;
    lzma_action action = LZMA_RUN;

    strm->next_in = in;
    strm->avail_in = in_len;
    strm->next_out = window;
    strm->avail_out = sizeof(window);
    for (;;) {
        lzma_ret ret = lzma_code(strm, action);
        // The whole input is already attached, so every call after the first can ask to finish. A
        // decoder for concatenated streams reports the end only under LZMA_FINISH.
        action = LZMA_FINISH;
        if ((ret == LZMA_OK && strm->avail_out == 0) || ret == LZMA_STREAM_END) {
            size_t produced = sizeof(window) - strm->avail_out;
            if (out != nullptr) {
                // total never passes capacity while out is set, so the subtraction cannot wrap. An
                // output of 20000 bytes arrives as 8192, 8192 and 3616.
                if (produced > capacity - total) {
                    return XZ_ERR_MEM_EXCEEDED;
                }
                memcpy(out + total, window, produced);
            }
            total += produced;
            strm->next_out = window;
            strm->avail_out = sizeof(window);
        }
        if (ret == LZMA_STREAM_END) {
            // Decompressing a valid stream of empty content also ends here, as an error rather
            // than length 0.
            if (total == 0) {
                return XZ_ERR_ENCODE_FAULT;
            }
            return static_cast<int64_t>(total);
        }
        if (ret != LZMA_OK) {
            return coding_error(ret);
        }
    }
}

int64_t xz_buffer_run(bool decode, uint32_t preset, const uint8_t *in, size_t in_len, uint8_t *out,
                      size_t capacity, lzma_check check)
{
    lzma_stream strm = LZMA_STREAM_INIT;
    if (decode) {
        // UINT64_MAX lifts the memory limit. The decoder takes the check type from the stream
        // itself, so preset and check have no effect when decoding.
        lzma_ret ret = lzma_stream_decoder(&strm, UINT64_MAX, LZMA_CONCATENATED);
        if (ret != LZMA_OK) {
            return ret == LZMA_MEM_ERROR ? XZ_ERR_INTERNAL_MEM : XZ_ERR_UNKNOWN;
        }
    } else {
        lzma_ret ret = lzma_easy_encoder(&strm, preset, check);
        if (ret != LZMA_OK) {
            return encoder_error(ret);
        }
    }
    int64_t result = xz_buffer_code(&strm, in, in_len, out, capacity);
    lzma_end(&strm);
    return result;
}

}  // namespace

int64_t xz_buffer_decompress_crc64(const uint8_t *in, size_t in_len, uint8_t *out, size_t capacity)
{
    return xz_buffer_run(true, 0, in, in_len, out, capacity, LZMA_CHECK_CRC64);
}

int64_t xz_buffer_decompress_crc32(const uint8_t *in, size_t in_len, uint8_t *out, size_t capacity)
{
    return xz_buffer_run(true, 0, in, in_len, out, capacity, LZMA_CHECK_CRC32);
}

int64_t xz_buffer_compress_crc64(uint32_t preset, const uint8_t *in, size_t in_len, uint8_t *out,
                                 size_t capacity)
{
    return xz_buffer_run(false, preset, in, in_len, out, capacity, LZMA_CHECK_CRC64);
}

int64_t xz_buffer_compress_crc32(uint32_t preset, const uint8_t *in, size_t in_len, uint8_t *out,
                                 size_t capacity)
{
    return xz_buffer_run(false, preset, in, in_len, out, capacity, LZMA_CHECK_CRC32);
}

const char *xz_buffer_error_name(int64_t code)
{
    static const struct {
        int64_t code;
        const char *name;
    } names[] = {
        {XZ_ERR_MEM_EXCEEDED, "XZ_ERR_MEM_EXCEEDED"},
        {XZ_ERR_INTERNAL_MEM, "XZ_ERR_INTERNAL_MEM"},
        {XZ_ERR_PRESET_NO_SUPP, "XZ_ERR_PRESET_NO_SUPP"},
        {XZ_ERR_INTEGRITY_NOT_SUPP, "XZ_ERR_INTEGRITY_NOT_SUPP"},
        {XZ_ERR_ENCODE_FAULT, "XZ_ERR_ENCODE_FAULT"},
    };
    for (const auto &entry : names) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    // XZ_ERR_UNKNOWN has no entry and gets this text as well, as does a non-negative length.
    return "UNKNOWN ERROR";
}

/*
 * Runs texts through the compressors and decompressors for both integrity checks and pins the
 * codes returned on failure. Each function is used in two ways: a null output of size 0 asks only
 * for the length, and a real buffer is filled. The compress helper makes both calls and hands the
 * tests a stream sized by the first one. The decompression tests then measure, fill a buffer that
 * fits exactly or is one byte short, and compare the result.
 */
#include "device_services/xz_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Compress = int64_t (*)(uint32_t, const uint8_t *, size_t, uint8_t *, size_t);
using Decompress = int64_t (*)(const uint8_t *, size_t, uint8_t *, size_t);

const uint8_t *bytes(const std::string &s)
{
    return reinterpret_cast<const uint8_t *>(s.data());
}

// A text well above the 8192-byte window that still compresses.
std::string big_text()
{
    std::string text;
    // Multiplying by 7919 modulo 10007 scatters the numbers (0, 7919, 5831, ...). Both are prime
    // and the loop ends after a few thousand lines, so no line repeats.
    for (int i = 0; text.size() < 50000; i++) {
        text += "line " + std::to_string(i * 7919 % 10007) + " of the map\n";
    }
    return text;
}

std::vector<uint8_t> compress(Compress fn, const std::string &text)
{
    int64_t len = fn(6, bytes(text), text.size(), nullptr, 0);
    EXPECT_GT(len, 0);
    // EXPECT_GT does not stop the helper, so a negative error code is clamped to 0 here; cast
    // directly, it would become a huge size_t.
    std::vector<uint8_t> out(static_cast<size_t>(len > 0 ? len : 0));
    EXPECT_EQ(len, fn(6, bytes(text), text.size(), out.data(), out.size()));
    return out;
}

}  // namespace

TEST(XzBuffer, RoundTripsWithBothChecksAndMeasuresBeyondTheWindow)
{
    const struct {
        const char *check;
        Compress compress;
        Decompress decompress;
    } kinds[] = {
        {"crc64", xz_buffer_compress_crc64, xz_buffer_decompress_crc64},
        {"crc32", xz_buffer_compress_crc32, xz_buffer_decompress_crc32},
    };
    const std::string texts[] = {"x", "a.b 0x100 32\n", big_text()};
    for (const auto &kind : kinds) {
        for (const std::string &text : texts) {
            SCOPED_TRACE(std::string(kind.check) + " size " + std::to_string(text.size()));
            std::vector<uint8_t> stream = compress(kind.compress, text);
            // ASSERT rather than EXPECT: with a wrong measured length, the exact-size
            // decompression below would tell nothing more.
            ASSERT_EQ(static_cast<int64_t>(text.size()),
                      kind.decompress(stream.data(), stream.size(), nullptr, 0));
            std::string back(text.size(), '\0');
            ASSERT_EQ(static_cast<int64_t>(text.size()),
                      kind.decompress(stream.data(), stream.size(), reinterpret_cast<uint8_t *>(&back[0]),
                                      back.size()));
            EXPECT_EQ(text, back);
        }
    }
}

TEST(XzBuffer, OutputThatDoesNotFitIsRefused)
{
    for (const std::string &text : {std::string("short text"), big_text()}) {
        std::vector<uint8_t> stream = compress(xz_buffer_compress_crc64, text);
        // One byte short of the need: "short text" has 10 bytes and gets room for 9.
        std::vector<uint8_t> out(text.size() - 1);
        EXPECT_EQ(XZ_ERR_MEM_EXCEEDED,
                  xz_buffer_decompress_crc64(stream.data(), stream.size(), out.data(), out.size()));
        // The compressor measures the same way.
        std::vector<uint8_t> small(stream.size() - 1);
        EXPECT_EQ(XZ_ERR_MEM_EXCEEDED,
                  xz_buffer_compress_crc64(6, bytes(text), text.size(), small.data(), small.size()));
    }
}

TEST(XzBuffer, DamagedOrEmptyStreamsGiveTheirCodes)
{
    std::string text = big_text();
    std::vector<uint8_t> stream = compress(xz_buffer_compress_crc64, text);
    std::vector<uint8_t> corrupt = stream;
    // Xor with a non-zero value is sure to change the byte, while the stream keeps its length.
    corrupt[corrupt.size() / 2] ^= 0x55;
    std::vector<uint8_t> truncated(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    // Compressing nothing still yields a non-empty stream, yet measuring it is expected to give an
    // error code, not a length of 0.
    std::vector<uint8_t> empty_text = compress(xz_buffer_compress_crc64, "");
    std::vector<uint8_t> two_streams = compress(xz_buffer_compress_crc64, "first,");
    std::vector<uint8_t> second = compress(xz_buffer_compress_crc64, "second");
    // Two complete streams back to back are read as one text: 6 bytes of "first," and 6 of
    // "second" make the 12 expected below.
    two_streams.insert(two_streams.end(), second.begin(), second.end());
    const std::vector<uint8_t> not_xz = {'n', 'o', 't', ' ', 'x', 'z'};

    const struct {
        const char *what;
        // A reference, so the vectors above must outlive the table.
        const std::vector<uint8_t> &stream;
        int64_t expected;
    } cases[] = {
        {"corrupt", corrupt, XZ_ERR_MEM_EXCEEDED}, {"truncated", truncated, XZ_ERR_UNKNOWN},
        {"not xz", not_xz, XZ_ERR_UNKNOWN},        {"no output", empty_text, XZ_ERR_ENCODE_FAULT},
        {"concatenated", two_streams, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, xz_buffer_decompress_crc64(c.stream.data(), c.stream.size(), nullptr, 0));
    }
}

TEST(XzBuffer, RefusedPresetAndErrorNames)
{
    // The xz presets run from 0 to 9, so 10 is the first one refused.
    EXPECT_EQ(XZ_ERR_PRESET_NO_SUPP, xz_buffer_compress_crc64(10, bytes("x"), 1, nullptr, 0));
    // The codes are written as plain numbers so that renumbering the constants fails here. Values
    // on either side of the named range, 0 and -7, share the text of -1.
    const struct {
        int64_t code;
        const char *name;
    } names[] = {
        {-1, "UNKNOWN ERROR"},
        {-2, "XZ_ERR_MEM_EXCEEDED"},
        {-3, "XZ_ERR_INTERNAL_MEM"},
        {-4, "XZ_ERR_PRESET_NO_SUPP"},
        {-5, "XZ_ERR_INTEGRITY_NOT_SUPP"},
        {-6, "XZ_ERR_ENCODE_FAULT"},
        {-7, "UNKNOWN ERROR"},
        {0, "UNKNOWN ERROR"},
    };
    for (const auto &n : names) {
        EXPECT_STREQ(n.name, xz_buffer_error_name(n.code)) << n.code;
    }
}

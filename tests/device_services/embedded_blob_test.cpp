#include "device_services/embedded_blob.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "device_services/xz_buffer.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

extern const embedded_blob_entry cr_address_map_blobs[];
extern const size_t cr_address_map_blobs_count;

namespace
{

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;
using Text = std::unique_ptr<char, FreeDeleter>;

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using test_support::TempDir;

// The built-in maps as the build packs them.
const struct {
    const char *name;
    const char *file;
} kMaps[] = {
    {"CR_PELLAM", "pellam"},       {"CR_HALVOR3", "halvor3"},     {"CR_ORVIK", "orvik"},
    {"CR_HALVOR4", "halvor4"},     {"CR_HALVOR4LE", "halvor4le"}, {"CR_HALVOR5", "halvor5"},
    {"CR_HALVOR6", "halvor6"},     {"CR_SEVRIN", "sevrin"},       {"CR_SEVRIN2", "sevrin2"},
    {"CR_HALVOR6VE", "halvor6ve"}, {"CR_HALVOR6LE", "halvor6le"},
};

std::string map_path(const char *file)
{
    return std::string(QTK_SOURCE_DIR) + "/device_services/address_maps/" + file + ".map";
}

embedded_blob_key default_key()
{
    embedded_blob_key key;
    EXPECT_EQ(0, embedded_blob_key_init(&key, nullptr));
    return key;
}

std::vector<uint8_t> encrypt(const embedded_blob_key &key, const std::vector<uint8_t> &data)
{
    size_t len = 0;
    Bytes out(embedded_blob_encrypt(&key, data.data(), data.size(), &len));
    EXPECT_NE(nullptr, out);
    return std::vector<uint8_t>(out.get(), out.get() + len);
}

}  // namespace

TEST(EmbeddedBlob, EncryptPadsOneToSixteenBytesAndDecryptStripsThem)
{
    embedded_blob_key key = default_key();
    for (size_t len : {0, 1, 15, 16, 17, 100}) {
        SCOPED_TRACE(len);
        std::vector<uint8_t> data(len);
        for (size_t i = 0; i < len; i++) {
            data[i] = static_cast<uint8_t>(i * 37);
        }
        std::vector<uint8_t> block = encrypt(key, data);
        EXPECT_EQ(len / 16 * 16 + 16, block.size());
        size_t plain_len = 0;
        Bytes plain(embedded_blob_decrypt(&key, block.data(), block.size(), &plain_len));
        ASSERT_NE(nullptr, plain);
        ASSERT_EQ(len, plain_len);
        EXPECT_EQ(data, std::vector<uint8_t>(plain.get(), plain.get() + len));
        EXPECT_EQ(16 - len % 16, plain.get()[block.size() - 1]);
    }
}

TEST(EmbeddedBlob, AWholePaddingBlockIsAnEmptyStreamThatDoesNotDecompress)
{
    embedded_blob_key key = default_key();
    std::vector<uint8_t> block = encrypt(key, {});
    ASSERT_EQ(16u, block.size());
    size_t plain_len = 99;
    Bytes plain(embedded_blob_decrypt(&key, block.data(), block.size(), &plain_len));
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(0u, plain_len);
    EXPECT_LT(xz_buffer_decompress_crc64(plain.get(), plain_len, nullptr, 0), 0);
    EXPECT_EQ(nullptr, embedded_blob_unpack(block.data(), block.size(), nullptr));
}

// A padding byte outside 1..16 (a wrong key or a damaged block) must not become a length.
TEST(EmbeddedBlob, BlocksWithImpossiblePaddingOrLengthAreRefused)
{
    embedded_blob_key key = default_key();
    const struct {
        const char *what;
        std::vector<uint8_t> plain; /* enciphered without padding of its own */
        size_t cut;                 /* bytes dropped from the end of the block */
    } cases[] = {
        {"padding byte 0", std::vector<uint8_t>(32, 0), 0},
        {"padding byte 17", std::vector<uint8_t>(16, 17), 0},
        {"padding byte 255", std::vector<uint8_t>(48, 0xff), 0},
        {"partial cipher block", std::vector<uint8_t>(32, 1), 5},
        {"empty block", std::vector<uint8_t>(16, 1), 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Encipher the raw bytes, then drop the padding block the encipher step appends.
        std::vector<uint8_t> block = encrypt(key, c.plain);
        block.resize(c.plain.size() - c.cut);
        size_t plain_len = 1234;
        EXPECT_EQ(nullptr, embedded_blob_decrypt(&key, block.data(), block.size(), &plain_len));
        EXPECT_EQ(1234u, plain_len);
    }
}

TEST(EmbeddedBlob, APassPhraseKeyIsPbkdf2OverTheBuildSalt)
{
    const char *phrase = "pass phrase";
    embedded_blob_key key;
    ASSERT_EQ(0, embedded_blob_key_init(&key, phrase));
    std::vector<uint8_t> data = {'m', 'a', 'p'};
    std::vector<uint8_t> block = encrypt(key, data);

    // Decipher with the key derived independently: PBKDF2-HMAC-SHA1, 1 iteration, 32 bytes.
    std::string salt_hex = QTK_BLOB_SALT_HEX, iv_hex = QTK_BLOB_IV_HEX;
    uint8_t salt[10], iv[16], derived[32];
    for (size_t i = 0; i < sizeof(salt); i++) {
        salt[i] = static_cast<uint8_t>(std::stoul(salt_hex.substr(2 * i, 2), nullptr, 16));
    }
    for (size_t i = 0; i < sizeof(iv); i++) {
        iv[i] = static_cast<uint8_t>(std::stoul(iv_hex.substr(2 * i, 2), nullptr, 16));
    }
    ASSERT_EQ(1, PKCS5_PBKDF2_HMAC_SHA1(phrase, 11, salt, sizeof(salt), 1, sizeof(derived), derived));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    std::vector<uint8_t> out(block.size() + 16);
    int n1 = 0, n2 = 0;
    ASSERT_EQ(1, EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, derived, iv));
    ASSERT_EQ(1, EVP_DecryptUpdate(ctx, out.data(), &n1, block.data(), static_cast<int>(block.size())));
    ASSERT_EQ(1, EVP_DecryptFinal_ex(ctx, out.data() + n1, &n2));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n1 + n2));
    EXPECT_EQ(data, out);
}

// The stored format is plain xz in AES-256-CBC with standard padding: a block made by the
// command-line tools unpacks to the same text.
TEST(EmbeddedBlob, ABlockMadeWithTheCommandLineToolsUnpacks)
{
    TempDir dir;
    const std::string text = read_file(map_path("pellam"));
    ASSERT_FALSE(text.empty());
    {
        std::ofstream(dir.file("text"), std::ios::binary) << text;
    }
    std::string cmd = "xz --check=crc64 -c '" + dir.file("text") + "' > '" + dir.file("text.xz") +
                      "' && openssl enc -aes-256-cbc -K " QTK_BLOB_KEY_HEX " -iv " QTK_BLOB_IV_HEX " -in '" +
                      dir.file("text.xz") + "' -out '" + dir.file("block") + "'";
    ASSERT_EQ(0, system(cmd.c_str())) << cmd;
    std::string block = read_file(dir.file("block"));
    size_t len = 0;
    Text back(embedded_blob_unpack(reinterpret_cast<const uint8_t *>(block.data()), block.size(), &len));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(text, std::string(back.get(), len));
}

TEST(EmbeddedBlob, EveryBuiltInMapUnpacksToItsText)
{
    ASSERT_EQ(sizeof(kMaps) / sizeof(kMaps[0]), cr_address_map_blobs_count);
    for (const auto &m : kMaps) {
        SCOPED_TRACE(m.name);
        const embedded_blob_entry *blob =
            embedded_blob_find(cr_address_map_blobs, cr_address_map_blobs_count, m.name);
        ASSERT_NE(nullptr, blob);
        size_t len = 0;
        Text text(embedded_blob_unpack(blob->data, blob->size, &len));
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(read_file(map_path(m.file)), std::string(text.get(), len));
    }
    EXPECT_EQ(nullptr, embedded_blob_find(cr_address_map_blobs, cr_address_map_blobs_count, "CR_MARLOW"));
}

// A clean build must reproduce the same blocks: packing the texts again gives the same source.
TEST(EmbeddedBlob, PackingIsReproducible)
{
    TempDir dir;
    std::string cmd = std::string("'") + QTK_BLOBPACK + "' --table cr_address_map_blobs --out '" +
                      dir.file("again.cpp") + "'";
    for (const auto &m : kMaps) {
        cmd += std::string(" '") + m.name + "=" + map_path(m.file) + "'";
    }
    ASSERT_EQ(0, system(cmd.c_str())) << cmd;
    EXPECT_EQ(read_file(QTK_BLOB_SOURCE), read_file(dir.file("again.cpp")));
}

// The programs never hold a secret whole: neither its text nor its bytes are anywhere in them.
TEST(EmbeddedBlob, NoProgramHoldsTheKeyOrIvWhole)
{
    auto bytes_of = [](const std::string &hex) {
        std::string out;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        return out;
    };
    auto upper = [](std::string text) {
        for (char &c : text) {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        return text;
    };
    for (const char *program : {QTK_TRELVIK, QTK_BLOBPACK}) {
        const std::string image = read_file(program);
        ASSERT_GT(image.size(), 100000u) << program;
        for (const std::string &hex : {std::string(QTK_BLOB_KEY_HEX), std::string(QTK_BLOB_IV_HEX)}) {
            EXPECT_EQ(std::string::npos, image.find(hex)) << program;
            EXPECT_EQ(std::string::npos, image.find(upper(hex))) << program;
            EXPECT_EQ(std::string::npos, image.find(bytes_of(hex))) << program;
        }
    }
}

// The low-level AES key schedules are deprecated in OpenSSL 3 but are the form the stored
// blocks are made for; keep using them without the deprecation warnings.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "device_services/embedded_blob.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>

#include "device_services/xz_buffer.h"
#include "embedded_blob_pieces.h"

namespace
{

constexpr size_t kKeyLen = 32;
constexpr size_t kIvLen = AES_BLOCK_SIZE;
constexpr size_t kSaltLen = 10;
static_assert(sizeof(kBlobKEYMask) == kKeyLen && sizeof(kBlobIVMask) == kIvLen &&
                  sizeof(kBlobSALTMask) == kSaltLen,
              "the build settings' lengths");

// The secret from its two pieces, read through volatile so that no compiler folds them into it.
void build_bytes(const volatile uint8_t *mask, const volatile uint8_t *masked, uint8_t *out, size_t len)
{
    for (size_t i = 0; i < len; i++) {
        out[i] = static_cast<uint8_t>(mask[i] ^ masked[i]);
    }
}

}  // namespace

int embedded_blob_key_init(embedded_blob_key *key, const char *pass_phrase)
{
    uint8_t raw[kKeyLen];
    int rc = 0;
    if (pass_phrase == nullptr) {
        build_bytes(kBlobKEYMask, kBlobKEYMasked, raw, sizeof(raw));
    } else {
        uint8_t salt[kSaltLen];
        build_bytes(kBlobSALTMask, kBlobSALTMasked, salt, sizeof(salt));
        if (PKCS5_PBKDF2_HMAC_SHA1(pass_phrase, static_cast<int>(strlen(pass_phrase)), salt, sizeof(salt), 1,
                                   sizeof(raw), raw) != 1) {
            rc = -1;
        }
    }
    if (rc == 0 && (AES_set_encrypt_key(raw, 256, &key->encrypt) != 0 ||
                    AES_set_decrypt_key(raw, 256, &key->decrypt) != 0)) {
        rc = -1;
    }
    OPENSSL_cleanse(raw, sizeof(raw));
    return rc;
}

uint8_t *embedded_blob_decrypt(const embedded_blob_key *key, const uint8_t *block, size_t block_len,
                               size_t *plain_len)
{
    if (block_len == 0 || block_len % AES_BLOCK_SIZE != 0) {
        return nullptr;
    }
    uint8_t *plain = static_cast<uint8_t *>(malloc(block_len));
    if (plain == nullptr) {
        return nullptr;
    }
    uint8_t iv[kIvLen];
    build_bytes(kBlobIVMask, kBlobIVMasked, iv, sizeof(iv));
    AES_cbc_encrypt(block, plain, block_len, &key->decrypt, iv, AES_DECRYPT);
    // A bad key or a damaged block leaves any value in the padding byte; one that cannot
    // be padding must not become a length past the buffer.
    uint8_t pad = plain[block_len - 1];
    if (pad < 1 || pad > AES_BLOCK_SIZE) {
        OPENSSL_cleanse(plain, block_len);
        free(plain);
        return nullptr;
    }
    *plain_len = block_len - pad;
    return plain;
}

uint8_t *embedded_blob_encrypt(const embedded_blob_key *key, const uint8_t *data, size_t len, size_t *out_len)
{
    size_t padded = len / AES_BLOCK_SIZE * AES_BLOCK_SIZE + AES_BLOCK_SIZE;
    uint8_t *buf = static_cast<uint8_t *>(malloc(padded));
    if (buf == nullptr) {
        return nullptr;
    }
    uint8_t pad = static_cast<uint8_t>(padded - len);
    if (len > 0) {
        memcpy(buf, data, len);
    }
    memset(buf + len, pad, pad);
    uint8_t iv[kIvLen];
    build_bytes(kBlobIVMask, kBlobIVMasked, iv, sizeof(iv));
    AES_cbc_encrypt(buf, buf, padded, &key->encrypt, iv, AES_ENCRYPT);
    *out_len = padded;
    return buf;
}

char *embedded_blob_unpack(const uint8_t *block, size_t block_len, size_t *text_len)
{
    embedded_blob_key key;
    if (embedded_blob_key_init(&key, nullptr) != 0) {
        return nullptr;
    }
    size_t stream_len = 0;
    uint8_t *stream = embedded_blob_decrypt(&key, block, block_len, &stream_len);
    OPENSSL_cleanse(&key, sizeof(key));
    if (stream == nullptr) {
        return nullptr;
    }
    char *text = nullptr;
    int64_t len = xz_buffer_decompress_crc64(stream, stream_len, nullptr, 0);
    if (len >= 1) {
        text = static_cast<char *>(malloc(static_cast<size_t>(len) + 1));
    }
    if (text != nullptr) {
        if (xz_buffer_decompress_crc64(stream, stream_len, reinterpret_cast<uint8_t *>(text),
                                       static_cast<size_t>(len)) == len) {
            text[len] = '\0';
            if (text_len != nullptr) {
                *text_len = static_cast<size_t>(len);
            }
        } else {
            free(text);
            text = nullptr;
        }
    }
    free(stream);
    return text;
}

const embedded_blob_entry *embedded_blob_find(const embedded_blob_entry *table, size_t count,
                                              const char *name)
{
    for (size_t i = 0; i < count; i++) {
        if (strcmp(table[i].name, name) == 0) {
            return &table[i];
        }
    }
    return nullptr;
}

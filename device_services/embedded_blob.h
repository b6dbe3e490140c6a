// Built-in per-device data: texts compressed with xz and enciphered with AES-256-CBC at
// build time (tools/blobpack), deciphered here. The key, IV and salt are build settings.
#pragma once

#include <openssl/aes.h>

#include <cstddef>
#include <cstdint>

typedef struct embedded_blob_key {
    AES_KEY encrypt;
    AES_KEY decrypt;
} embedded_blob_key;

/* One packed block as the build stores it, found by name in its table. */
typedef struct embedded_blob_entry {
    const char *name;
    const uint8_t *data;
    size_t size;
} embedded_blob_entry;

/* Fills both key schedules; a pass phrase replaces the key by PBKDF2 over it. 0, or -1. */
int embedded_blob_key_init(embedded_blob_key *key, const char *pass_phrase);

/* A new buffer of block_len bytes with the plaintext (the caller frees it), or none when
 * memory runs out or the block is not a whole number of cipher blocks with valid padding. */
uint8_t *embedded_blob_decrypt(const embedded_blob_key *key, const uint8_t *block, size_t block_len,
                               size_t *plain_len);

/* The packing direction: a new buffer holding the padded ciphertext (the caller frees it). */
uint8_t *embedded_blob_encrypt(const embedded_blob_key *key, const uint8_t *data, size_t len,
                               size_t *out_len);

/* Deciphers and decompresses a block into a new NUL-terminated text (the caller frees it),
 * or none; *text_len gets the text's length when given. */
char *embedded_blob_unpack(const uint8_t *block, size_t block_len, size_t *text_len);

const embedded_blob_entry *embedded_blob_find(const embedded_blob_entry *table, size_t count,
                                              const char *name);

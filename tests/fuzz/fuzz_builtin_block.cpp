// The built-in block unpacker (decipher, then xz). The first byte chooses the form: a block as
// stored (the fuzzer mostly meets the cipher's padding check), or a compressed stream the
// harness enciphers with the build's key first, so the decompressor sees the fuzzer's bytes.
#include <stdlib.h>

#include "device_services/embedded_blob.h"
#include "tests/fuzz/fuzz_support.h"
#include "tracer/trc_event_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t *block = data + 1;
    size_t block_len = size - 1;
    uint8_t *enciphered = nullptr;
    if (data[0] & 1) {
        static embedded_blob_key key;
        static bool ready = embedded_blob_key_init(&key, nullptr) == 0;
        if (!ready) {
            abort();
        }
        enciphered = embedded_blob_encrypt(&key, block, block_len, &block_len);
        if (enciphered == nullptr) {
            return 0;
        }
        block = enciphered;
    }
    size_t text_len = 0;
    char *text = embedded_blob_unpack(block, block_len, &text_len);
    free(text);
    if (data[0] & 2) {
        free(trc_event_db_unpack_builtin(block, block_len));
    }
    free(enciphered);
    return 0;
}

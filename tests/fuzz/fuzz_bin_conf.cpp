// A binary configuration file as `sormat apply` reads it before anything reaches the device: the
// size, the fingerprint, the TLVs of the body (parseConfBuffer) and the component they make.
#include <cstring>

#include "config_base/qvrcfg_exception.h"
#include "tests/fuzz/fuzz_sormat_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    GenericCommander &commander = fuzz::sormat_commander();
    try {
        (void)commander.checkConfFile(bytes);
    } catch (const QvrcfgException &) {
    }
    // The body alone, as whole words, straight into the TLV reader.
    std::vector<uint32_t> words(size / 4);
    if (!words.empty()) {
        memcpy(words.data(), data, words.size() * 4);
    }
    try {
        std::vector<TlvConfig *> tlvs;
        commander.parseConfBuffer(words, tlvs);
    } catch (const QvrcfgException &) {
    }
    return 0;
}

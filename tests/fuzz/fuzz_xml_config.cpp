// An XML configuration file as `sormat xml2raw` and `xml2bin` read it (libxml2 from memory), into
// the raw TLV file text and the packed data.
#include <libxml/xmlerror.h>

#include "config_base/qvrcfg_exception.h"
#include "tests/fuzz/fuzz_sormat_db.h"

namespace
{

void quiet(void *, const char *, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // libxml2's own report of every malformed input would drown the fuzzer's output.
    xmlSetGenericErrorFunc(nullptr, quiet);
    std::string xml(reinterpret_cast<const char *>(data), size);
    GenericCommander &commander = fuzz::sormat_commander();
    try {
        std::string raw;
        commander.xmlToRaw(xml, raw);
    } catch (const QvrcfgException &) {
    }
    try {
        std::vector<uint8_t> bytes;
        commander.xmlToBin(xml, bytes);
    } catch (const QvrcfgException &) {
    }
    return 0;
}

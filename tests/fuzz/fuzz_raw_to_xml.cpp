// A raw TLV file as `sormat raw2xml` reads it (lines without their line ends), turned into the XML
// document, which is then read back as xml2raw would read it.
#include <sstream>

#include "config_base/qvrcfg_exception.h"
#include "tests/fuzz/fuzz_sormat_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream file(std::string(reinterpret_cast<const char *>(data), size));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    GenericCommander &commander = fuzz::sormat_commander();
    std::string xml;
    try {
        commander.rawToXml(lines, xml);
    } catch (const QvrcfgException &) {
        return 0;
    }
    try {
        std::string raw;
        commander.xmlToRaw(xml, raw);
    } catch (const QvrcfgException &) {
    }
    return 0;
}

// A TLV list file as `sormat gen_xml_template` reads it: every line through the list line reader,
// then the template of the selected names (at most a few, as a user selects them).
#include <sstream>

#include "config_base/qvrcfg_exception.h"
#include "config_tool/raw_tlv_file.h"
#include "tests/fuzz/fuzz_sormat_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream file(std::string(reinterpret_cast<const char *>(data), size));
    std::vector<std::string> names;
    for (std::string line; std::getline(file, line);) {
        std::string name;
        bool selected = false;
        if (!parseTlvListLine(line, name, selected)) {
            return 0;
        }
        if (selected && names.size() < 8) {
            names.push_back(name);
        }
    }
    for (bool allAttributes : {false, true}) {
        try {
            std::string xml;
            fuzz::sormat_commander().genXmlTemplate(names, xml, allAttributes);
        } catch (const QvrcfgException &) {
        }
    }
    return 0;
}

// A raw TLV file as `sormat set_raw` reads it: the header line, then per line the words of one
// TLV, each unpacked into the NVDA record and described.
#include <sstream>

#include "config_tool/raw_cfg_params.h"
#include "config_tool/raw_tlv_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream file(std::string(reinterpret_cast<const char *>(data), size));
    std::string line;
    // The header is checked as the command checks it; without it the lines are parsed all the same.
    std::getline(file, line);
    bool header = line == kRawTlvFileHeader;
    if (!header) {
        file.clear();
        file.seekg(0);
    }
    std::string error;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '%') {
            continue;
        }
        std::vector<uint32_t> words;
        if (parseRawTlvLine(line, words, error) != 0) {
            continue;
        }
        RawCfgParams5thGen raw;
        if (raw.setRawData(words) == 0) {
            raw.dumpText();
        }
    }
    return 0;
}

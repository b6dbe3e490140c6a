#include "config_tool/raw_tlv_file.h"

#include <cctype>
#include <sstream>

#include "config_base/cfg_utils.h"
#include "config_base/sormat_exit_codes.h"

const char kRawTlvFileHeader[] = "QRVN_RAW_TLV_FILE";

int parseRawTlvLine(const std::string &line, std::vector<uint32_t> &words, std::string &error)
{
    words.clear();
    std::istringstream tokens(line);
    std::string token;
    while (tokens >> token) {
        uint32_t word = 0;
        // strtoul would also take a sign; an unsigned number starts with a digit.
        if (!isdigit(static_cast<unsigned char>(token[0])) || !strToNum(token, word, 0)) {
            error = "Input is not an unsigned number: " + token;
            return SORMAT_EXIT_FAILURE;
        }
        // A word past 32 bits is refused, not cut to its low bits.
        if (!strToNum32(token, word, 0)) {
            error = "Input is not a 32-bit unsigned number: " + token;
            return SORMAT_EXIT_FAILURE;
        }
        words.push_back(word);
    }
    return 0;
}

bool parseTlvListLine(const std::string &line, std::string &name, bool &selected)
{
    std::string text = trim(line);
    size_t gap = text.find_first_of(" \t");
    if (gap == 0 || gap == std::string::npos) {
        return false;
    }
    size_t digit = text.find_first_not_of(" \t", gap);
    if (digit != text.size() - 1 || (text[digit] != '0' && text[digit] != '1')) {
        return false;
    }
    name = text.substr(0, gap);
    selected = text[digit] == '1';
    return true;
}

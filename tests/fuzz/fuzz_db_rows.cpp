// Parameter database rows into a configuration and its parameters, then value texts into them.
// Before the first NUL: lines of '|'-separated cells ("\N" for SQL NULL), the first a tlvs row,
// the others params rows, in the columns of the database schema (a short line leaves the
// columns after it out). After it: lines "NAME=TEXT" or "NAME[INDEX]=TEXT" set through the
// configuration, then every parameter's value text and the text forms are taken.
#include <memory>
#include <sstream>

#include "config_base/qvrcfg_exception.h"
#include "config_model/tlv_config.h"
#include "config_model/tlv_param.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

const char *const kTlvColumns[] = {"name",    "id",   "cap",         "target",      "class",
                                   "version", "size", "description", "sormat_name", "port"};
const char *const kParamColumns[] = {
    "name",        "tlv_name",       "offset",      "size",       "type",      "description",
    "version",     "textual_values", "sormat_name", "dependency", "valid_bit", "temp_vars",
    "min_val",     "max_val",        "rule",        "regex",      "port",      "supported_from_version",
    "array_length"};

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

// The row's cells as the database callback delivers them.
template <typename Object, size_t N>
std::unique_ptr<Object> make_row(const std::string &line, const char *const (&names)[N])
{
    std::vector<std::string> cells = split(line, '|');
    if (cells.size() > N) {
        cells.resize(N);
    }
    std::vector<const char *> values;
    for (const std::string &cell : cells) {
        values.push_back(cell == "\\N" ? nullptr : cell.c_str());
    }
    try {
        return std::make_unique<Object>(int(values.size()), values.data(), names);
    } catch (const QvrcfgException &) {
        return nullptr;
    }
}

void set_value(TlvConfig &tlv, const std::string &line)
{
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return;
    }
    std::string name = line.substr(0, equals);
    std::string text = line.substr(equals + 1);
    size_t open = name.find('[');
    try {
        if (open != std::string::npos && name.back() == ']') {
            uint32_t index = uint32_t(strtoul(name.c_str() + open + 1, nullptr, 10));
            tlv.updateParamAtIndex(name.substr(0, open), text, index);
        } else {
            tlv.updateParamByName(name, text);
        }
    } catch (const QvrcfgException &) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = fuzz::split_parts(data, size, 2);
    std::vector<std::string> rows = split(parts[0], '\n');
    if (rows.empty()) {
        return 0;
    }
    std::unique_ptr<TlvConfig> tlv = make_row<TlvConfig>(rows[0], kTlvColumns);
    std::vector<std::unique_ptr<TlvParam>> params;
    for (size_t i = 1; i < rows.size(); i++) {
        std::unique_ptr<TlvParam> param = make_row<TlvParam>(rows[i], kParamColumns);
        if (param != nullptr) {
            if (tlv != nullptr) {
                tlv->params.push_back(param.get());
            }
            params.push_back(std::move(param));
        }
    }
    if (tlv == nullptr) {
        return 0;
    }
    try {
        for (const std::string &line : split(parts[1], '\n')) {
            set_value(*tlv, line);
        }
        for (TlvParam *param : tlv->params) {
            param->getValueText();
        }
        std::vector<uint8_t> buffer;
        tlv->packParams(buffer);
        tlv->unpackParams(buffer);
        std::string text;
        tlv->genXml(text, true, true, false);
        tlv->genRawText(text);
        std::vector<uint32_t> words;
        tlv->genRawTlv(words, true);
    } catch (const QvrcfgException &) {
    }
    return 0;
}

// The value texts of fourth-generation parameters on sormat's command line: the input is one
// "NAME=VALUE" argument of a set. A value that parses must not be the no-value word, and its
// canonical text must read back as the same value.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "config_tool/fourth_gen_commander.h"
#include "config_tool/fourth_gen_param_info.h"

namespace
{

const ParamInfo4thGen *find_info(const ParamInfoTable4thGen &table, const std::string &name)
{
    for (const auto &group : table) {
        for (const auto &param : group.params) {
            if (param.second.name == name) {
                return &param.second;
            }
        }
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ParamInfoTable4thGen table = [] {
        ParamInfoTable4thGen built;
        buildParamInfos4thGen(built);
        return built;
    }();
    std::string argument(reinterpret_cast<const char *>(data), size);
    size_t equals = argument.find('=');
    if (equals == std::string::npos) {
        return 0;
    }
    const ParamInfo4thGen *info = find_info(table, argument.substr(0, equals));
    if (info == nullptr) {
        return 0;
    }
    std::string text = argument.substr(equals + 1);
    uint32_t value = 0;
    if (!parseValueText(*info, text, value)) {
        return 0;
    }
    if (value == 0xffffffff) {
        abort();
    }
    std::string shown = valueText4thGen(*info, value);
    uint32_t again = 0;
    if (!shown.empty() && (!parseValueText(*info, shown, again) || again != value)) {
        abort();
    }
    return 0;
}

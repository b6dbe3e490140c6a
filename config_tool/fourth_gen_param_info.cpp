#include "config_tool/fourth_gen_param_info.h"

#include <algorithm>
#include <iostream>

#include "config_tool/fourth_gen_params.h"

namespace
{

// Descriptions this long or longer are wrapped; each piece is cut at the last blank of its
// first kWrapCut characters.
const size_t kWrapAt = 130;
const size_t kWrapCut = 129;

ParamInfo4thGen infoOf(const FourthGenParam &row)
{
    ParamInfo4thGen info;
    info.id = row.id;
    info.name = row.name;
    info.description = row.description;
    info.typeText = row.type;
    for (size_t i = 0; i < row.values.count; i++) {
        info.valueNames[row.values.names[i].name] = row.values.names[i].value;
    }
    return info;
}

// The group's parameters by name, byte order.
std::vector<const ParamInfo4thGen *> byName(const ParamGroupInfo4thGen &group)
{
    std::vector<const ParamInfo4thGen *> infos;
    for (const auto &entry : group.params) {
        infos.push_back(&entry.second);
    }
    std::sort(infos.begin(), infos.end(),
              [](const ParamInfo4thGen *a, const ParamInfo4thGen *b) { return a->name < b->name; });
    return infos;
}

// The label left-justified in the 46 columns of "%-46s"; a longer one is kept whole.
std::string labelColumn(const std::string &label)
{
    const size_t width = 46;
    return label.size() < width ? label + std::string(width - label.size(), ' ') : label;
}

const char kIndent[] = "            ";

// The piece of text that goes on one line, and what is left for the next.
std::string cutPiece(std::string &rest)
{
    if (rest.size() < kWrapAt) {
        std::string piece = rest;
        rest.clear();
        return piece;
    }
    size_t blank = rest.rfind(' ', kWrapCut - 1);
    // A piece without any blank to cut at is cut after its first kWrapCut characters.
    size_t cut = blank == std::string::npos || blank == 0 ? kWrapCut : blank;
    std::string piece = rest.substr(0, cut);
    rest.erase(0, cut);
    return piece;
}

}  // namespace

std::string paramInfoLine(const ParamInfo4thGen &info)
{
    std::string line = info.name + "=<";
    if (info.valueNames.empty()) {
        line += info.typeText;
    } else {
        bool first = true;
        for (const auto &value : info.valueNames) {
            line += (first ? "" : "|") + value.first;
            first = false;
        }
    }
    return line + ">";
}

void printParamInfo4thGen(const ParamInfo4thGen &info, std::ostream &out)
{
    std::string rest = info.description;
    out << kIndent << labelColumn(paramInfoLine(info)) << " : " << cutPiece(rest) << "\n";
    while (!rest.empty()) {
        out << kIndent << labelColumn("") << "   " << cutPiece(rest) << "\n";
    }
}

std::vector<ParamInfo4thGen> paramInfosOfGroup(const ParamGroupInfo4thGen &group)
{
    std::vector<ParamInfo4thGen> infos;
    for (const auto &entry : group.params) {
        infos.push_back(entry.second);
    }
    return infos;
}

void ParamGroupInfo4thGen::print(std::ostream &out) const
{
    out << "\n        " << name << ": " << description << "\n";
    for (const ParamInfo4thGen *info : byName(*this)) {
        printParamInfo4thGen(*info, out);
    }
}

void ParamGroupInfo4thGen::printNames() const
{
    std::cout << "\n        " << name << ": " << description << "\n";
    for (const ParamInfo4thGen *info : byName(*this)) {
        std::cout << kIndent << paramInfoLine(*info) << "\n";
    }
}

void buildParamInfos4thGen(ParamInfoTable4thGen &table)
{
    table.assign(FG_INFO_GROUP_COUNT, ParamGroupInfo4thGen());
    for (int group = 0; group < FG_INFO_GROUP_COUNT; group++) {
        table[group].name = kFourthGenInfoGroups[group].name;
        table[group].description = kFourthGenInfoGroups[group].description;
    }
    for (const FourthGenParam &row : kFourthGenParams) {
        if (row.info != FG_INFO_NONE) {
            table[row.info].params[row.id] = infoOf(row);
        }
    }
    std::sort(table.begin(), table.end(),
              [](const ParamGroupInfo4thGen &a, const ParamGroupInfo4thGen &b) { return a.name < b.name; });
}

void printParamInfos4thGen(const ParamInfoTable4thGen &table, std::ostream &out)
{
    for (const ParamGroupInfo4thGen &group : table) {
        group.print(out);
    }
}

void printParamNames4thGen(const ParamInfoTable4thGen &table)
{
    for (const ParamGroupInfo4thGen &group : table) {
        group.printNames();
    }
}

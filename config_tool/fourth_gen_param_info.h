// The descriptions of the fourth-generation parameters, made from their rows (fourth_gen_params.h):
// id, name, value form and text, in named groups. show_confs prints them, and the commander turns
// typed value names into numbers through them.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

struct ParamInfo4thGen {
    int id = 0;
    std::string name;
    std::string description;
    std::string typeText;                        // empty when the parameter has value names
    std::map<std::string, uint32_t> valueNames;  // byte order of the names
};

struct ParamGroupInfo4thGen {
    std::string name;
    std::string description;
    std::map<int, ParamInfo4thGen> params;  // by id

    // The header line and one described line (or more) per parameter, by name.
    void print(std::ostream &out) const;
    // The header line and the labels alone, on standard output.
    void printNames() const;
};

using ParamInfoTable4thGen = std::vector<ParamGroupInfo4thGen>;

// The twelve groups, sorted by name.
void buildParamInfos4thGen(ParamInfoTable4thGen &table);
void printParamInfos4thGen(const ParamInfoTable4thGen &table, std::ostream &out);
void printParamNames4thGen(const ParamInfoTable4thGen &table);

// NAME=<a|b|c> or NAME=<TYPE>.
std::string paramInfoLine(const ParamInfo4thGen &info);
// The label and the description, wrapped below 130 characters at blanks.
void printParamInfo4thGen(const ParamInfo4thGen &info, std::ostream &out);
// The group's descriptions in ascending id.
std::vector<ParamInfo4thGen> paramInfosOfGroup(const ParamGroupInfo4thGen &group);

// A unit's configuration lines: a table of keywords and their parsers, looked up in one way for
// every unit that has lines of its own (see sim_config.h).
#ifndef SIM_SIM_DIRECTIVES_H
#define SIM_SIM_DIRECTIVES_H

#include <stddef.h>

#include <string>
#include <vector>

namespace sim
{

template <typename Setup>
struct UnitLine {
    const char *keyword;
    bool (*parse)(const std::vector<std::string> &words, Setup &setup, std::string &err);
};

template <typename Setup, size_t N>
bool is_directive_of(const UnitLine<Setup> (&table)[N], const std::string &keyword)
{
    for (const UnitLine<Setup> &d : table)
        if (keyword == d.keyword)
            return true;
    return false;
}

// Parses a line of the table into the set-up; `what` names the unit's lines in the error for a
// line of another.
template <typename Setup, size_t N>
bool parse_directive_of(const UnitLine<Setup> (&table)[N], const std::vector<std::string> &words,
                        Setup &setup, std::string &err, const char *what)
{
    for (const UnitLine<Setup> &d : table)
        if (!words.empty() && words[0] == d.keyword)
            return d.parse(words, setup, err);
    err = std::string("not ") + what;
    return false;
}

}  // namespace sim

#endif

// A unit's configuration lines: a table of keywords and their parsers, looked up in one way for
// every unit that has lines of its own (see sim_config.h), and the words the lines are made of.
#ifndef SIM_SIM_DIRECTIVES_H
#define SIM_SIM_DIRECTIVES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace sim
{

// A number as the lines write it (decimal, 0x hexadecimal or leading-0 octal), at most max.
bool parse_number(const std::string &text, uint64_t max, uint64_t &out);
// A "key=value" word; false for a word without '=' or with an empty key.
bool split_setting(const std::string &word, std::string &key, std::string &value);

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

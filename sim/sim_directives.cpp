/*
 * Checks and splits the words of configuration lines, leaving the outputs untouched when a word is
 * refused.
 */
#include "sim/sim_directives.h"

#include <errno.h>
#include <stdlib.h>

namespace sim
{

bool parse_number(const std::string &text, uint64_t max, uint64_t &out)
{
    if (text.empty() || text[0] == '-')
        return false;
    char *end = nullptr;
    // strtoull flags overflow through errno and never clears it, so a stale error would refuse a
    // good number.
    errno = 0;
    unsigned long long v = strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

bool split_setting(const std::string &word, std::string &key, std::string &value)
{
    // Only the first '=' splits: "a=b=c" gives "a" and "b=c", and "a=" an empty value.
    size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    key = word.substr(0, eq);
    value = word.substr(eq + 1);
    return true;
}

}  // namespace sim

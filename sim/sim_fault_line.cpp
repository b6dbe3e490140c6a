/*
 * Turns the values of a fault line into numbers within a bound and words the common message for a
 * refused setting, writing a result only after its value has passed.
 */
#include "sim/sim_fault_line.h"

namespace sim
{

std::string bad_fault_setting(const char *keyword, const std::string &word, const std::string &target)
{
    return std::string("bad ") + keyword + " setting " + word + " for " + target;
}

bool read_fault_status(const std::string &value, unsigned busy, bool register_status, unsigned &status)
{
    if (busy != 0 && value == "busy") {
        status = busy;
        return true;
    }
    uint64_t n = 0;
    // Zero is refused because a FaultRule status of 0 means none, and a target with register
    // statuses takes only those that count as errors.
    if (!parse_number(value, 0xff, n) || n == 0 ||
        (register_status && !reg_access_status_is_error(unsigned(n))))
        return false;
    status = unsigned(n);
    return true;
}

bool read_fault_type(const std::string &value, uint64_t max, std::optional<uint32_t> &type)
{
    uint64_t n = 0;
    if (!parse_number(value, max, n))
        return false;
    type = uint32_t(n);
    return true;
}

bool read_fault_number(const std::string &value, uint64_t max, unsigned &out)
{
    uint64_t n = 0;
    if (!parse_number(value, max, n))
        return false;
    out = unsigned(n);
    return true;
}

}  // namespace sim

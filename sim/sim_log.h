// The records units keep of what they were asked (commands run, registers accessed), for tests
// to read. A process that hosts a device for a long run (the remote server, a collection
// streaming for hours) keeps only the latest entries, so that it does not grow with each one.
#ifndef SIM_SIM_LOG_H
#define SIM_SIM_LOG_H

#include <stddef.h>

#include <vector>

namespace sim
{

constexpr size_t kUnitLogLimit = 4096;

// Appends, first dropping the older half of a full record: a copy per kUnitLogLimit / 2 entries.
template <typename T>
void unit_log_append(std::vector<T> &log, const T &entry)
{
    if (log.size() >= kUnitLogLimit)
        log.erase(log.begin(), log.begin() + long(kUnitLogLimit / 2));
    log.push_back(entry);
}

}  // namespace sim

#endif

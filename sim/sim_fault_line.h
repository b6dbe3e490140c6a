// The faults the firmware's units inject (nv_fault, fg_fault, fw_fault): one parser reads their
// lines, one matcher tells which fault an access meets.
//
//   <keyword> <device> <target> [<key>=<value> ...]
//
// A unit's row names its keyword, reads its targets, lists the keys its faults take and words its
// messages; the readers of the keys the units share (status, method, type, skip, count) are here. A
// fault lets `skip` matching accesses pass, then hits `count` of them (1 when not given; 0: every
// later one).
#ifndef SIM_SIM_FAULT_LINE_H
#define SIM_SIM_FAULT_LINE_H

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/sim_directives.h"
#include "wire/reg_access_defs.h"

namespace sim
{

// What every unit's fault holds besides its target.
struct FaultRule {
    unsigned status = 0;           // the status answered instead; 0 none
    uint8_t method = 0;            // 0 any, 1 get, 2 set
    std::optional<uint32_t> type;  // only accesses to this TLV type
    unsigned skip = 0;
    unsigned count = 1;  // 0: every matching access after the skipped ones

    bool meets(uint8_t access_method, std::optional<uint32_t> access_type) const
    {
        return (method == 0 || method == access_method) && (!type || (access_type && *type == *access_type));
    }
};

// The first fault of the list that an access of the method and type to a target it names
// (on_target) meets and that lets no more pass; its count goes down, and the fault leaves the
// list with its last hit. False when the access meets none.
template <typename Fault, typename OnTarget>
bool take_fault(std::vector<Fault> &faults, OnTarget on_target, uint8_t method, std::optional<uint32_t> type,
                Fault &hit)
{
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!on_target(*it) || !it->meets(method, type))
            continue;
        if (it->skip > 0) {
            it->skip--;
            continue;
        }
        hit = *it;
        if (it->count > 0 && --it->count == 0)
            faults.erase(it);
        return true;
    }
    return false;
}

// Why a setting word of a fault line is refused.
enum class FaultWordError { NOT_A_SETTING, UNKNOWN_KEY, BAD_VALUE };

struct FaultWord {
    const std::string &word;
    std::string key, value;
};

template <typename Fault>
struct FaultKey {
    const char *key;
    // False when the fault's target takes no such key or the value is none the key takes.
    bool (*read)(const std::string &value, Fault &f);
};

template <typename Fault>
struct FaultLine {
    const char *keyword;
    // Reads the target, words[2], into the fault; false with the message when it names none.
    bool (*target)(const std::vector<std::string> &words, Fault &f, std::string &err);
    const FaultKey<Fault> *keys;
    size_t key_count;
    // The message for a refused setting word.
    std::string (*bad_word)(const char *keyword, FaultWordError why, const FaultWord &w, const Fault &f);
    // The message for a line without a status; null when a fault may leave the status alone.
    const char *needs_status;
};

// "bad <keyword> setting <word> for <target>", the message most units give for any bad word.
std::string bad_fault_setting(const char *keyword, const std::string &word, const std::string &target);
// status=N (a register error status where the target answers register statuses, else any status
// but 0) or, where the unit has a busy status, status=busy.
bool read_fault_status(const std::string &value, unsigned busy, bool register_status, unsigned &status);
// type=N, at most max.
bool read_fault_type(const std::string &value, uint64_t max, std::optional<uint32_t> &type);
// A number of the line, at most max.
bool read_fault_number(const std::string &value, uint64_t max, unsigned &out);

// Readers of the shared keys as a unit's rows take them: method=get|set, skip=N and count=N.
template <typename Fault>
bool read_fault_method(const std::string &value, Fault &f)
{
    f.method = value == "get" ? REG_ACCESS_METHOD_GET : value == "set" ? REG_ACCESS_METHOD_SET : 0;
    return f.method != 0;
}

template <typename Fault, uint64_t max>
bool read_fault_skip(const std::string &value, Fault &f)
{
    return read_fault_number(value, max, f.skip);
}

template <typename Fault, uint64_t max>
bool read_fault_count(const std::string &value, Fault &f)
{
    return read_fault_number(value, max, f.count);
}

// Reads a fault line of the unit into its list of faults; false with the message on a bad line.
template <typename Fault>
bool parse_fault_line(const FaultLine<Fault> &line, const std::vector<std::string> &words,
                      std::vector<Fault> &faults, std::string &err)
{
    Fault f;
    if (!line.target(words, f, err))
        return false;
    for (size_t i = 3; i < words.size(); i++) {
        FaultWord w{words[i], {}, {}};
        FaultWordError why = FaultWordError::NOT_A_SETTING;
        const FaultKey<Fault> *key = nullptr;
        if (split_setting(w.word, w.key, w.value)) {
            why = FaultWordError::UNKNOWN_KEY;
            for (size_t k = 0; k < line.key_count && !key; k++)
                if (w.key == line.keys[k].key)
                    key = &line.keys[k];
        }
        if (key)
            why = FaultWordError::BAD_VALUE;
        if (!key || !key->read(w.value, f)) {
            err = line.bad_word(line.keyword, why, w, f);
            return false;
        }
    }
    if (line.needs_status && f.status == 0) {
        err = line.needs_status;
        return false;
    }
    faults.push_back(f);
    return true;
}

}  // namespace sim

#endif

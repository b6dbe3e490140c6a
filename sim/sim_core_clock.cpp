/*
 * Gives a device a running 64-bit core clock counter, read as a high word followed by a low word.
 * attach_core_clock finds the counter's address by the model's hardware id and attaches one unit
 * both there and at a fixed anchor. core_clock_of uses the anchor to reach the state without
 * knowing the address.
 */
#include "sim/sim_core_clock.h"

#include <chrono>

#include "sim/sim_config.h"
#include "sim/sim_directives.h"
#include "wire/dev_hw_ids.h"

namespace sim
{

namespace
{

constexpr uint32_t SPACE_CORE_CLOCK = 0x1f9;  // where the state's anchor sits

int64_t now_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

class CoreClock : public Unit
{
  public:
    const char *name() const override { return "core_clock"; }
    CoreClockState state;

    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override
    {
        if (state.fail)
            return false;
        // Each half has its own queue of scripted words, used up one per read; an empty queue
        // falls back to the running count.
        std::deque<uint32_t> &script = addr == state.high_addr ? state.high_script : state.low_script;
        if (!script.empty()) {
            value = script.front();
            script.pop_front();
            return true;
        }
        // Taken anew at each read, so the low word may wrap between the reads of the two halves.
        uint64_t c = state.count();
        value = addr == state.high_addr ? uint32_t(c >> 32) : uint32_t(c);
        return true;
    }
    bool write(Device &, uint32_t, uint32_t, uint32_t) override { return true; }  // read-only
};

struct ClockPlace {
    // The longest list below fills all nine places and has no 0 at its end.
    uint16_t hw_ids[9];  // 0 ends a short list
    uint32_t high;
};

const ClockPlace kPlaces[] = {
    {{HW_ID_ORVIK}, 0xe2600},
    {{HW_ID_DRAVON, HW_ID_MARLOW2, HW_ID_MARLOW3}, 0xa3a20},
    {{HW_ID_HALVOR4, HW_ID_HALVOR4LE, HW_ID_HALVOR5, HW_ID_HALVOR6, HW_ID_HALVOR6VE, HW_ID_HALVOR6LE,
      HW_ID_HALVOR7, HW_ID_SEVRIN, HW_ID_SEVRIN2},
     0xe3a20},
    {{HW_ID_GORLAND, HW_ID_MARLOW, HW_ID_GORLAND2}, 0xa2028},
    {{HW_ID_PELLAM}, 0xf0128},
    {{HW_ID_HALVOR2, HW_ID_HALVOR3, HW_ID_HALVOR3PLUS}, 0xf00b8},
};

// core_clock <device> fail
bool parse_line(const std::vector<std::string> &w, CoreClockSetup &setup, std::string &err)
{
    if (w.size() != 3 || w[2] != "fail") {
        err = "core_clock takes a device and fail";
        return false;
    }
    setup.fail = true;
    return true;
}

const UnitLine<CoreClockSetup> kDirectives[] = {
    {"core_clock", parse_line},
};

}  // namespace

bool is_core_clock_directive(const std::string &keyword)
{
    return is_directive_of(kDirectives, keyword);
}

bool parse_core_clock_directive(const std::vector<std::string> &words, CoreClockSetup &setup,
                                std::string &err)
{
    return parse_directive_of(kDirectives, words, setup, err, "a core_clock line");
}

uint64_t CoreClockState::count() const
{
    // A negative epoch stands for a stopped counter.
    if (epoch_us < 0)
        return start;
    // Microseconds times MHz gives ticks: 1000 us at 200 MHz add 200000.
    return start + uint64_t(double(now_us() - epoch_us) * frequency_mhz);
}

void CoreClockState::restart(uint64_t value)
{
    start = value;
    epoch_us = now_us();
}

CoreClockState *core_clock_of(Device &dev)
{
    auto *clock = dynamic_cast<CoreClock *>(dev.unit_at(SPACE_CORE_CLOCK, 0));
    return clock ? &clock->state : nullptr;
}

void attach_core_clock(Device &dev, const DeviceSpec &spec)
{
    if (!spec.model)
        return;
    for (const ClockPlace &p : kPlaces) {
        for (uint16_t id : p.hw_ids) {
            // The test for 0 keeps an id of 0 from matching the unused places of a short list. The
            // model's id counts here, so a hw_id= setting does not move the counter.
            if (id == 0 || id != spec.model->hw_id)
                continue;
            auto clock = std::make_shared<CoreClock>();
            clock->state.high_addr = p.high;
            clock->state.low_addr = p.high + 4;
            // Starts with 1 in the high word and 0 in the low one.
            clock->state.restart(0x100000000ull);
            clock->state.fail = spec.core_clock.fail;
            dev.attach(SPACE_CORE_CLOCK, 0, 4, clock);
            dev.attach(SPACE_CR, p.high, 8, clock);
            return;
        }
    }
}

}  // namespace sim

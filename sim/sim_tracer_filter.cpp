#include "sim/sim_tracer_filter.h"

#include <algorithm>

#include "sim/sim_tracer.h"

namespace sim
{

namespace
{

constexpr uint32_t kEnableWord = 0xe6400;
constexpr uint32_t kPciEnableWord = 0xe6404;
constexpr uint32_t kUnitFilterWord = 0xe6440;
constexpr uint32_t kSourceFilterWord = 0xe6444;
constexpr uint32_t kWordAddrs[4] = {kEnableWord, kPciEnableWord, kUnitFilterWord, kSourceFilterWord};

enum FilterKind { UNIT_FILTER, SOURCE_FILTER };

struct SourceEvent {
    uint32_t id;
    uint32_t enable_mask;      // of the enable word
    uint32_t pci_enable_mask;  // of the second enable word
    FilterKind filter;
};

const SourceEvent kSourceEvents[] = {
    {.id = 0x10, .enable_mask = 1u << 1, .pci_enable_mask = 0, .filter = UNIT_FILTER},
    {.id = 0x11, .enable_mask = 1u << 2, .pci_enable_mask = 0, .filter = UNIT_FILTER},
    {.id = 0x12, .enable_mask = 1u << 3, .pci_enable_mask = 1u << 7, .filter = SOURCE_FILTER},
};

constexpr uint32_t kUnitMask = 0x3f, kUnitOn = 1u << 8;
constexpr uint32_t kFunctionMask = 0xff, kSourceOn = 1u << 31;

}  // namespace

uint32_t tracer_source_event_id(uint64_t position)
{
    constexpr uint64_t n = sizeof(kTracerEventIds) / sizeof(kTracerEventIds[0]);
    return kTracerEventIds[(position / 8 + position) % n];
}

uint32_t tracer_source_function(uint64_t position)
{
    return uint32_t((position / 8) % 2);
}

bool TracerFilter::enable_all(Device &dev)
{
    uint32_t enables = 0, pci = 0;
    uint32_t mask = 0, pci_mask = 0;
    for (const SourceEvent &e : kSourceEvents) {
        mask |= e.enable_mask;
        pci_mask |= e.pci_enable_mask;
    }
    return dev.raw_read(SPACE_CR, kEnableWord, enables) && dev.raw_read(SPACE_CR, kPciEnableWord, pci) &&
           dev.raw_write(SPACE_CR, kEnableWord, enables | mask) &&
           dev.raw_write(SPACE_CR, kPciEnableWord, pci | pci_mask);
}

bool TracerFilter::passes(uint64_t position, const uint32_t words[4]) const
{
    if (position % 8 == 0) {
        return true;  // a timestamp event
    }
    uint32_t id = tracer_source_event_id(position);
    for (const SourceEvent &e : kSourceEvents) {
        if (e.id != id) {
            continue;
        }
        if ((words[0] & e.enable_mask) != e.enable_mask ||
            (words[1] & e.pci_enable_mask) != e.pci_enable_mask) {
            return false;
        }
        if (e.filter == UNIT_FILTER) {
            return (words[2] & kUnitOn) == 0 || (words[2] & kUnitMask) == kTracerSourceUnit;
        }
        return (words[3] & kSourceOn) == 0 || (words[3] & kFunctionMask) == tracer_source_function(position);
    }
    return true;
}

bool TracerFilter::load(Device &dev)
{
    uint32_t words[4] = {};
    for (int i = 0; i < 4; i++) {
        if (!dev.raw_read(SPACE_CR, kWordAddrs[i], words[i])) {
            return false;
        }
    }
    if (count_ != 0 && std::equal(words, words + 4, words_)) {
        return true;
    }
    std::copy(words, words + 4, words_);
    count_ = 0;
    for (uint32_t p = 0; p < kPeriod; p++) {
        if (passes(p, words)) {
            offsets_[count_++] = p;
        }
    }
    return true;
}

uint64_t TracerFilter::passed_before(uint64_t position) const
{
    uint64_t n = position / kPeriod * count_;
    for (uint32_t i = 0; i < count_ && offsets_[i] < position % kPeriod; i++) {
        n++;
    }
    return n;
}

uint64_t TracerFilter::position_of(uint64_t m) const
{
    // Every period passes its timestamp events, so count_ is never 0.
    return m / count_ * kPeriod + offsets_[m % count_];
}

}  // namespace sim

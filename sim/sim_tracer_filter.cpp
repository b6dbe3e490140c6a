#include "sim/sim_tracer_filter.h"

#include <algorithm>

namespace sim
{

namespace
{

constexpr uint32_t kUnitMask = 0x3f, kUnitOn = 1u << 8;
constexpr uint32_t kFunctionMask = 0xff, kSourceOn = 1u << 31;
constexpr uint32_t kIdMask = 0xff, kRunTimeEnable = 1;
// A run-time id register: the id in bits 0..7, and bits 28..29 set to 1 when it was given.
constexpr uint32_t kIdGiven = 1u << 28;

// The two words that enable a kind: its enable words, or its id register and the word after it.
void kind_words(const TracerEvents &events, uint32_t kind, uint32_t out[2])
{
    const SourceEventControl &c = events.kinds[kind];
    if (events.run_time_ids) {
        out[0] = c.id;
        out[1] = c.id + 4;
    } else {
        out[0] = c.enable_word;
        out[1] = c.enable2_word;
    }
}

bool set_bits(Device &dev, uint32_t addr, uint32_t mask)
{
    uint32_t v = 0;
    return addr == 0 || (dev.raw_read(SPACE_CR, addr, v) && dev.raw_write(SPACE_CR, addr, v | mask));
}

}  // namespace

uint32_t tracer_source_kind(uint64_t position)
{
    return uint32_t((position / 8 + position) % kTracerSourceKinds);
}

uint32_t tracer_source_function(uint64_t position)
{
    return uint32_t((position / 8) % 2);
}

bool TracerFilter::enable_all(Device &dev, const TracerEvents &events, uint32_t first_id)
{
    for (uint32_t k = 0; k < kTracerSourceKinds; k++) {
        const SourceEventControl &c = events.kinds[k];
        bool ok = events.run_time_ids
                      ? dev.raw_write(SPACE_CR, c.id, kIdGiven | (first_id + k)) && set_bits(dev, c.id + 4, 1)
                      : set_bits(dev, c.enable_word, c.enable_mask) &&
                            set_bits(dev, c.enable2_word, c.enable2_mask);
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool TracerFilter::passes(uint64_t position, const TracerEvents &events, const uint32_t words[kWords]) const
{
    if (position % 8 == 0) {
        return true;  // a timestamp event
    }
    uint32_t kind = tracer_source_kind(position);
    const SourceEventControl &c = events.kinds[kind];
    const uint32_t *w = words + 2 * kind;
    bool enabled = events.run_time_ids
                       ? (w[1] & kRunTimeEnable) != 0
                       : (w[0] & c.enable_mask) == c.enable_mask && (w[1] & c.enable2_mask) == c.enable2_mask;
    if (!enabled) {
        return false;
    }
    uint32_t unit_filter = words[2 * kTracerSourceKinds];
    uint32_t source_filter = words[2 * kTracerSourceKinds + 1];
    if (c.filter == SourceFilter::UNIT) {
        return (unit_filter & kUnitOn) == 0 || (unit_filter & kUnitMask) == kTracerSourceUnit;
    }
    return (source_filter & kSourceOn) == 0 ||
           (source_filter & kFunctionMask) == tracer_source_function(position);
}

bool TracerFilter::load(Device &dev, const TracerEvents &events)
{
    uint32_t addrs[kWords] = {};
    for (uint32_t k = 0; k < kTracerSourceKinds; k++) {
        kind_words(events, k, addrs + 2 * k);
    }
    addrs[2 * kTracerSourceKinds] = events.unit_filter_word;
    addrs[2 * kTracerSourceKinds + 1] = events.source_filter_word;
    uint32_t words[kWords] = {};
    for (uint32_t i = 0; i < kWords; i++) {
        if (addrs[i] != 0 && !dev.raw_read(SPACE_CR, addrs[i], words[i])) {
            return false;
        }
    }
    if (count_ != 0 && std::equal(words, words + kWords, words_)) {
        return true;
    }
    std::copy(words, words + kWords, words_);
    for (uint32_t k = 0; k < kTracerSourceKinds; k++) {
        ids_[k] = events.run_time_ids ? words[2 * k] & kIdMask : events.kinds[k].id;
    }
    count_ = 0;
    for (uint32_t p = 0; p < kPeriod; p++) {
        if (passes(p, events, words)) {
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

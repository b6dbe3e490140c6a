#include "sim/sim_tracer.h"

#include <time.h>

#include <memory>
#include <string>

namespace sim
{

namespace
{

// Registers of the block, as this model places them.
constexpr uint32_t kRegMode = kTracerBase + 0x00;     // bit 7 cyclic FIFO (events stay on chip)
constexpr uint32_t kRegCount = kTracerBase + 0x1c;    // bits 1..10 events in the FIFO
constexpr uint32_t kRegWritePtr = kTracerBase + 0x20; // bits 0..9 the row written next
constexpr uint32_t kRegActive = kTracerBase + 0x30;   // bit 0 active, bit 1 flush
constexpr uint32_t kRegGwCtrl = kTracerBase + 0x80;   // bit 31 lock, 30 busy, bits 18..27 row
constexpr uint32_t kRegGwData = kTracerBase + 0x88;   // two words: upper, lower half
// The unit's own state, in words of the block that the tracer does not use.
constexpr uint32_t kRegSyncCount = kTracerBase + 0xe4;  // events 0 .. n-1 since the start are sync events
constexpr uint32_t kRegStateMagic = kTracerBase + 0xe8;
constexpr uint32_t kRegRunning = kTracerBase + 0xec;
constexpr uint32_t kRegStartLo = kTracerBase + 0xf0;
constexpr uint32_t kRegStartHi = kTracerBase + 0xf4;
constexpr uint32_t kRegFrozenLo = kTracerBase + 0xf8;
constexpr uint32_t kRegFrozenHi = kTracerBase + 0xfc;
constexpr uint32_t kStateMagic = 0x7ace0001;

constexpr uint32_t kGwRowOffset = 18, kGwRowWidth = 10;
constexpr uint32_t kGwLock = 1u << 31, kGwBusy = 1u << 30;

uint64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

bool read64(Device &dev, uint32_t lo_addr, uint32_t hi_addr, uint64_t &value)
{
    uint32_t lo = 0, hi = 0;
    if (!dev.raw_read(SPACE_CR, lo_addr, lo) || !dev.raw_read(SPACE_CR, hi_addr, hi)) {
        return false;
    }
    value = (uint64_t(hi) << 32) | lo;
    return true;
}

bool write64(Device &dev, uint32_t lo_addr, uint32_t hi_addr, uint64_t value)
{
    return dev.raw_write(SPACE_CR, lo_addr, uint32_t(value)) && dev.raw_write(SPACE_CR, hi_addr, uint32_t(value >> 32));
}

// Starts producing from event 0 at `start`.
bool restart(Device &dev, uint64_t start, bool running)
{
    return write64(dev, kRegStartLo, kRegStartHi, start) && write64(dev, kRegFrozenLo, kRegFrozenHi, 0) &&
           dev.raw_write(SPACE_CR, kRegSyncCount, 0) &&
           dev.raw_write(SPACE_CR, kRegRunning, running ? 1 : 0);
}

}  // namespace

uint64_t tracer_event_value(uint64_t k, uint64_t sync_count)
{
    // Timestamp events keep their cadence among the sync events too.
    if (k < sync_count && k % 8 != 0) {
        return ((k * kTracerTicksPerEvent & 0x7f) << 56) | (uint64_t(kTracerSyncEventId) << 48) | kTracerSyncMarker;
    }
    // Events are kTracerTicksPerEvent device ticks apart, so the 7-bit short timestamp of an
    // event never wraps twice between two timestamp events. The layout is the adapters' event
    // word: short timestamp in bits 56..63, event id in 48..55, data in 0..47.
    uint64_t ts = k * kTracerTicksPerEvent;
    if (k % 8 == 0) {
        return ((ts & 0xff) << 56) | (uint64_t(kTracerTsEventId) << 48) | ((ts >> 8) & ((1ull << 47) - 1));
    }
    uint64_t id = kTracerEventIds[(k / 8 + k) % (sizeof(kTracerEventIds) / sizeof(kTracerEventIds[0]))];
    return ((ts & 0x7f) << 56) | (id << 48) | (k & ((1ull << 48) - 1));
}

bool TracerUnit::ensure_started(Device &dev)
{
    uint32_t magic = 0;
    if (!dev.raw_read(SPACE_CR, kRegStateMagic, magic)) {
        return false;
    }
    if (magic == kStateMagic) {
        return true;
    }
    // Power-up: running in FIFO mode, started long enough ago to have filled the FIFO.
    uint32_t mode = 0, active = 0;
    if (!dev.raw_read(SPACE_CR, kRegMode, mode) || !dev.raw_read(SPACE_CR, kRegActive, active)) {
        return false;
    }
    return dev.raw_write(SPACE_CR, kRegMode, mode | (1u << 7)) && dev.raw_write(SPACE_CR, kRegActive, active | 1) &&
           restart(dev, now_ns() - uint64_t(kTracerFifoRows) * kTracerEventPeriodNs, true) &&
           dev.raw_write(SPACE_CR, kRegStateMagic, kStateMagic);
}

uint64_t TracerUnit::produced(Device &dev)
{
    uint32_t running = 0;
    uint64_t start = 0, frozen = 0;
    if (!dev.raw_read(SPACE_CR, kRegRunning, running) || !read64(dev, kRegStartLo, kRegStartHi, start) ||
        !read64(dev, kRegFrozenLo, kRegFrozenHi, frozen)) {
        return 0;
    }
    if (!running) {
        return frozen;
    }
    uint64_t now = now_ns();
    return now > start ? (now - start) / kTracerEventPeriodNs : 0;
}

bool TracerUnit::read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value)
{
    if (!ensure_started(dev)) {
        return false;
    }
    uint32_t stored = 0;
    if (!dev.raw_read(space, addr, stored)) {
        return false;
    }
    uint64_t n = produced(dev);
    switch (addr) {
        case kRegCount: {
            // The register counts pairs of events.
            uint64_t held = n < kTracerFifoRows ? n / 2 : kTracerFifoRows / 2;
            value = (stored & ~(0x3ffu << 1)) | (uint32_t(held) << 1);
            return true;
        }
        case kRegWritePtr:
            value = (stored & ~0x3ffu) | uint32_t(n % kTracerFifoRows);
            return true;
        case kRegGwCtrl:
            // The gateway is always free: a read grants the lock and the row is latched at once.
            value = (stored | kGwLock) & ~kGwBusy;
            return true;
        default:
            value = stored;
            return true;
    }
}

bool TracerUnit::write(Device &dev, uint32_t space, uint32_t addr, uint32_t value)
{
    if (!ensure_started(dev)) {
        return false;
    }
    if (addr == kRegActive) {
        uint32_t old = 0;
        if (!dev.raw_read(space, addr, old)) {
            return false;
        }
        uint64_t n = produced(dev);
        bool ok = true;
        if ((value & 2) && !(old & 2)) {
            // Flush empties the FIFO; a running unit goes on from event 0.
            ok = restart(dev, now_ns(), (old & 1) != 0);
        } else if ((value & 1) && !(old & 1)) {
            // Resumes where it stopped.
            ok = write64(dev, kRegStartLo, kRegStartHi, now_ns() - n * kTracerEventPeriodNs) &&
                 dev.raw_write(SPACE_CR, kRegRunning, 1);
        } else if (!(value & 1) && (old & 1)) {
            ok = write64(dev, kRegFrozenLo, kRegFrozenHi, n) && dev.raw_write(SPACE_CR, kRegRunning, 0);
        }
        return ok && dev.raw_write(space, addr, value);
    }
    if (addr == kTracerSyncAddr) {
        uint32_t itrace = 0;
        uint32_t syncs = 0;
        uint64_t start = 0;
        if (!dev.raw_read(space, kTracerItraceEn, itrace) || !dev.raw_read(space, kRegSyncCount, syncs) ||
            !read64(dev, kRegStartLo, kRegStartHi, start)) {
            return false;
        }
        uint64_t n = produced(dev);
        // A sync event is produced at once when the ITRACE event is on; the model keeps sync
        // events ahead of the source's own, so what came since the start counts as sync too.
        if (value == kTracerSyncMarker && (itrace & 1)) {
            if (!write64(dev, kRegStartLo, kRegStartHi, start - kTracerEventPeriodNs) ||
                !dev.raw_write(space, kRegSyncCount, uint32_t(n + 1))) {
                return false;
            }
        }
        return dev.raw_write(space, addr, value);
    }
    if (addr == kRegGwCtrl && (value & kGwLock)) {
        uint32_t row = (value >> kGwRowOffset) & ((1u << kGwRowWidth) - 1);
        uint64_t n = produced(dev);
        uint64_t event = ~0ull;  // a row not written yet reads as invalid
        if (n > 0 && row < kTracerFifoRows) {
            uint64_t last = n - 1;
            uint64_t back = (last % kTracerFifoRows + kTracerFifoRows - row) % kTracerFifoRows;
            uint32_t syncs = 0;
            if (back <= last && dev.raw_read(space, kRegSyncCount, syncs)) {
                event = tracer_event_value(last - back, syncs);
            }
        }
        if (!dev.raw_write(space, kRegGwData, uint32_t(event >> 32)) ||
            !dev.raw_write(space, kRegGwData + 4, uint32_t(event))) {
            return false;
        }
    }
    return dev.raw_write(space, addr, value);
}

void attach_tracer(Device &dev, const DeviceSpec &spec)
{
    if (spec.model == nullptr) {
        return;
    }
    std::string model = spec.model->name;
    if (model == "Halvor5" || model == "Sevrin") {
        auto unit = std::make_shared<TracerUnit>();
        dev.attach(SPACE_CR, kTracerBase, kTracerSize, unit);
        dev.attach(SPACE_CR, kTracerSyncAddr, 4, unit);
    }
}

}  // namespace sim

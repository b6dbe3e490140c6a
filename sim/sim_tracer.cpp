#include "sim/sim_tracer.h"

#include <memory>
#include <string>

#include "sim/sim_config.h"
#include "sim/sim_core_clock.h"
#include "sim/sim_firmware.h"

namespace sim
{

namespace
{

// Registers of the block, as offsets from its base. The mode word: bit 3 memory writes on,
// bit 7 cyclic FIFO (events stay on chip).
constexpr uint32_t kRegMode = 0x00;
constexpr uint32_t kRegLimit = 0x10;       // bits 0..25 the chunk not to write, bit 26 limit on
constexpr uint32_t kRegCount = 0x1c;       // events in the FIFO, in pairs, from bit 1
constexpr uint32_t kRegWritePtr = 0x20;    // bits 0..9 the row written next
constexpr uint32_t kRegSizeLog = 0x28;     // bits 0..3: the host buffer holds 4096 << n bytes
constexpr uint32_t kRegChunkIndex = 0x2c;  // bits 6..31 the chunk written next
constexpr uint32_t kRegActive = 0x30;      // bit 0 active, bit 1 flush
constexpr uint32_t kRegNetTarget = 0x40;   // bit 31 events to the network
constexpr uint32_t kRegGwCtrl = 0x80;      // bit 31 lock, 30 busy, the row field per model
// The unit's own state, in words of the block that the tracer does not use.
constexpr uint32_t kRegWritten = 0xd0;    // chunks written to host memory since the start
constexpr uint32_t kRegDropped = 0xd4;    // chunks of the source the write limit made it drop
constexpr uint32_t kRegSyncCount = 0xe4;  // events 0 .. n-1 since the start are sync events
constexpr uint32_t kRegStateMagic = 0xe8;
constexpr uint32_t kRegRunning = 0xec;
constexpr uint32_t kRegStartLo = 0xf0;
constexpr uint32_t kRegStartHi = 0xf4;
constexpr uint32_t kRegFrozenLo = 0xf8;
constexpr uint32_t kRegFrozenHi = 0xfc;
constexpr uint32_t kStateMagic = 0x7ace0001;

constexpr uint32_t kGwLock = 1u << 31, kGwBusy = 1u << 30;
constexpr uint32_t kChunkIndexShift = 6;
constexpr uint32_t kLimitEnable = 1u << 26;
constexpr uint32_t kLimitMask = kLimitEnable - 1;
// The memory key's address type in the ICMD host-memory commands (sim_icmd_commands.h).
constexpr uint8_t kKeyAddrType = 2;

const TracerGeometry kGeometries[] = {
    {"Halvor5", 0xe6200, 1024, 1, 10, 18, 10, 0x88, 0x124},
    {"Sevrin", 0xe6200, 1024, 1, 10, 18, 10, 0x88, 0x124},
    {"Halvor6", 0xe4c00, 256, 4, 9, 20, 8, 0xa0, 0x128},
    {"Halvor6VE", 0xe4c00, 256, 4, 9, 20, 8, 0xa0, 0x12c},
    {"Halvor6LE", 0xe4c00, 256, 4, 9, 20, 8, 0xa0, 0x12c},
    {"Halvor7", 0xe4c00, 256, 4, 9, 20, 8, 0xa0, 0x12c},
    {"Sevrin2", 0xe4c00, 256, 4, 9, 20, 8, 0xa0, 0x12c},
};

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
    return dev.raw_write(SPACE_CR, lo_addr, uint32_t(value)) &&
           dev.raw_write(SPACE_CR, hi_addr, uint32_t(value >> 32));
}

}  // namespace

bool is_tracer_directive(const std::string &keyword)
{
    return keyword == "tracer";
}

bool parse_tracer_directive(const std::vector<std::string> &w, TracerSetup &setup, std::string &err)
{
    setup.configured = true;
    for (size_t i = 2; i < w.size(); i++) {
        uint64_t v = 0;
        size_t eq = w[i].find('=');
        std::string key = w[i].substr(0, eq);
        std::string value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
        if (key == "rate" && parse_number(value, 100000000, v) && v > 0) {
            setup.rate = v;
        } else if (key == "events_per_row" && parse_number(value, 4, v) && (v == 1 || v == 2 || v == 4)) {
            setup.events_per_row = uint32_t(v);
        } else if (key == "clock" && (value == "real" || value == "manual")) {
            setup.manual_clock = value == "manual";
        } else {
            err = "bad tracer setting " + w[i] +
                  " (rate=1..100000000, events_per_row=1|2|4, clock=real|manual)";
            return false;
        }
    }
    return true;
}

static_assert(kTracerTicksPerEvent * kTracerDefaultRate == uint64_t(kCoreClockDefaultMhz * 1000000),
              "timestamps follow the core clock at the default pace");

uint64_t tracer_event_value(uint64_t k, uint64_t sync_count)
{
    // A timestamp event carries the core clock at its place in the stream. The events before it
    // come as a burst just ahead of it, 8 cycles apart: the 7-bit short timestamp of an event
    // then never wraps between it and the next timestamp event, which completes it.
    uint64_t ts = k * kTracerTicksPerEvent;
    if (k % 8 != 0) {
        ts = (k - k % 8 + 8) * kTracerTicksPerEvent - (8 - k % 8) * 8;
    }
    // Timestamp events keep their cadence among the sync events too.
    if (k < sync_count && k % 8 != 0) {
        return ((ts & 0x7f) << 56) | (uint64_t(kTracerSyncEventId) << 48) | kTracerSyncMarker;
    }
    // The layout is the adapters' event word: short timestamp in bits 56..63, event id in
    // 48..55, data in 0..47.
    if (k % 8 == 0) {
        return ((ts & 0xff) << 56) | (uint64_t(kTracerTsEventId) << 48) | ((ts >> 8) & ((1ull << 47) - 1));
    }
    uint64_t id = tracer_source_event_id(k);
    return ((ts & 0x7f) << 56) | (id << 48) | (k & ((1ull << 48) - 1));
}

TracerUnit::TracerUnit(const TracerGeometry &geo, const TracerSetup &setup, const std::string &device_dir)
    : geo_(geo),
      per_row_(setup.events_per_row != 0 ? setup.events_per_row : geo.per_row),
      period_ns_(1000000000ull / (setup.rate != 0 ? setup.rate : kTracerDefaultRate)),
      clock_(setup.manual_clock, device_dir),
      filtered_(geo.base == kTracerBase)
{
    if (period_ns_ == 0) {
        period_ns_ = 1;
    }
}

// Starts producing from event 0 at `start`; host memory is written from chunk 0 again.
bool TracerUnit::restart(Device &dev, uint64_t start, bool running)
{
    return write64(dev, reg(kRegStartLo), reg(kRegStartHi), start) &&
           write64(dev, reg(kRegFrozenLo), reg(kRegFrozenHi), 0) &&
           dev.raw_write(SPACE_CR, reg(kRegSyncCount), 0) && dev.raw_write(SPACE_CR, reg(kRegWritten), 0) &&
           dev.raw_write(SPACE_CR, reg(kRegDropped), 0) &&
           dev.raw_write(SPACE_CR, reg(kRegRunning), running ? 1 : 0);
}

bool TracerUnit::ensure_started(Device &dev)
{
    uint32_t magic = 0;
    if (!dev.raw_read(SPACE_CR, reg(kRegStateMagic), magic)) {
        return false;
    }
    if (magic == kStateMagic) {
        return true;
    }
    // Power-up: the firmware starts the unit in memory mode, long enough ago to have filled the
    // FIFO.
    uint32_t mode = 0, active = 0;
    if (!dev.raw_read(SPACE_CR, reg(kRegMode), mode) || !dev.raw_read(SPACE_CR, reg(kRegActive), active)) {
        return false;
    }
    uint64_t fill = uint64_t(geo_.rows) * per_row_ * period_ns_;
    // The firmware gives memory mode a host buffer of 16 KiB (2048 events).
    return dev.raw_write(SPACE_CR, reg(kRegMode), (mode & ~(1u << 7)) | (1u << 3)) &&
           dev.raw_write(SPACE_CR, reg(kRegSizeLog), 2) &&
           dev.raw_write(SPACE_CR, reg(kRegActive), active | 1) &&
           restart(dev, clock_.now_ns() - fill, true) && (!filtered_ || TracerFilter::enable_all(dev)) &&
           dev.raw_write(SPACE_CR, reg(kRegStateMagic), kStateMagic);
}

uint64_t TracerUnit::produced(Device &dev)
{
    uint32_t running = 0;
    uint64_t start = 0, frozen = 0;
    if (!dev.raw_read(SPACE_CR, reg(kRegRunning), running) ||
        !read64(dev, reg(kRegStartLo), reg(kRegStartHi), start) ||
        !read64(dev, reg(kRegFrozenLo), reg(kRegFrozenHi), frozen)) {
        return 0;
    }
    if (!running) {
        return frozen;
    }
    uint64_t now = clock_.now_ns();
    return now > start ? (now - start) / period_ns_ : 0;
}

bool TracerUnit::emitted(Device &dev, Emitted &out)
{
    out.count = produced(dev);
    if (!dev.raw_read(SPACE_CR, reg(kRegSyncCount), out.syncs)) {
        return false;
    }
    if (!filtered_) {
        return true;
    }
    if (!filter_.load(dev)) {
        return false;
    }
    out.filter = filter_;
    if (out.count > out.syncs) {
        out.count = out.syncs + out.filter.passed_before(out.count) - out.filter.passed_before(out.syncs);
    }
    return true;
}

uint64_t TracerUnit::event_at(const Emitted &em, uint64_t e) const
{
    uint64_t position = e;
    if (filtered_ && e >= em.syncs) {
        position = em.filter.position_of(e - em.syncs + em.filter.passed_before(em.syncs));
    }
    return tracer_event_value(position, em.syncs);
}

bool TracerUnit::memory_mode(Device &dev)
{
    uint32_t mode = 0, net = 0;
    if (!dev.raw_read(SPACE_CR, reg(kRegMode), mode) || !dev.raw_read(SPACE_CR, reg(kRegNetTarget), net)) {
        return false;
    }
    return (mode & (1u << 7)) == 0 && (mode & (1u << 3)) != 0 && (net >> 31) == 0;
}

namespace
{

uint32_t ring_chunks(Device &dev, uint32_t size_log_addr)
{
    uint32_t log = 0;
    dev.raw_read(SPACE_CR, size_log_addr, log);
    return (4096u << (log & 0xf)) / (8 * kTracerChunkEvents);
}

}  // namespace

bool TracerUnit::write_chunk(Device &dev, uint32_t slot, uint64_t source, const Emitted &em, uint32_t key)
{
    Firmware *fw = firmware_of(dev);
    if (fw == nullptr) {
        return true;
    }
    // The device stores each event most significant byte first.
    uint8_t bytes[8 * kTracerChunkEvents];
    for (uint32_t e = 0; e < kTracerChunkEvents; e++) {
        uint64_t v = event_at(em, source * kTracerChunkEvents + e);
        for (int b = 0; b < 8; b++) {
            bytes[8 * e + b] = uint8_t(v >> (56 - 8 * b));
        }
    }
    fw->commands().host_memory.write(kKeyAddrType, key, uint64_t(slot) * sizeof(bytes), bytes, sizeof(bytes));
    return true;
}

// Host memory lives in the process: a process that finds chunks already written rebuilds them.
bool TracerUnit::fill_ring(Device &dev)
{
    uint32_t written = 0, dropped = 0, key = 0;
    Emitted em;
    if (!dev.raw_read(SPACE_CR, reg(kRegWritten), written) ||
        !dev.raw_read(SPACE_CR, reg(kRegDropped), dropped) || !emitted(dev, em) ||
        !dev.raw_read(SPACE_CR, reg(geo_.key), key)) {
        return false;
    }
    uint32_t n = ring_chunks(dev, reg(kRegSizeLog));
    Firmware *fw = firmware_of(dev);
    if (fw != nullptr) {
        // What the unit never wrote holds the invalid marker the tools fill the buffer with.
        std::vector<uint8_t> marker(uint64_t(n) * 8 * kTracerChunkEvents, 0xff);
        fw->commands().host_memory.write(kKeyAddrType, key, 0, marker.data(), marker.size());
    }
    uint32_t from = written > n ? written - n : 0;
    for (uint32_t w = from; w < written; w++) {
        write_chunk(dev, w % n, uint64_t(w) + dropped, em, key);
    }
    ring_filled_ = true;
    return true;
}

bool TracerUnit::sync_memory(Device &dev)
{
    if (!memory_mode(dev)) {
        return true;
    }
    if (!ring_filled_ && !fill_ring(dev)) {
        return false;
    }
    uint32_t written = 0, dropped = 0, limit = 0, key = 0;
    Emitted em;
    if (!dev.raw_read(SPACE_CR, reg(kRegWritten), written) ||
        !dev.raw_read(SPACE_CR, reg(kRegDropped), dropped) ||
        !dev.raw_read(SPACE_CR, reg(kRegLimit), limit) || !emitted(dev, em) ||
        !dev.raw_read(SPACE_CR, reg(geo_.key), key)) {
        return false;
    }
    uint32_t n = ring_chunks(dev, reg(kRegSizeLog));
    uint64_t ready = em.count / kTracerChunkEvents;
    uint64_t done = uint64_t(written) + dropped;
    if (ready <= done) {
        return true;
    }
    uint64_t pending = ready - done;
    uint64_t room = pending;
    if (limit & kLimitEnable) {
        // The unit never writes the chunk at the limit: it stops there and drops what comes.
        uint32_t at = written % n;
        uint32_t stop = (limit & kLimitMask) % n;
        room = (stop + n - at) % n;
    }
    uint64_t write = pending < room ? pending : room;
    // Chunks that a later one of this round overwrites need not be written.
    uint64_t skip = write > n ? write - n : 0;
    for (uint64_t i = skip; i < write; i++) {
        uint64_t w = written + i;
        write_chunk(dev, uint32_t(w % n), w + dropped, em, key);
    }
    return dev.raw_write(SPACE_CR, reg(kRegWritten), uint32_t(written + write)) &&
           dev.raw_write(SPACE_CR, reg(kRegDropped), uint32_t(dropped + (pending - write)));
}

bool TracerUnit::read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value)
{
    if (!ensure_started(dev) || !sync_memory(dev)) {
        return false;
    }
    uint32_t stored = 0;
    Emitted em;
    if (!dev.raw_read(space, addr, stored) || !emitted(dev, em)) {
        return false;
    }
    uint64_t n = em.count;
    uint64_t total = uint64_t(geo_.rows) * per_row_;
    uint32_t off = addr - geo_.base;
    if (off == kRegCount) {
        // The register counts pairs of events, as far as its field reaches.
        uint64_t pairs = (n < total ? n : total) / 2;
        uint32_t max = (1u << geo_.count_width) - 1;
        uint32_t field = max << 1;
        value = (stored & ~field) | (uint32_t(pairs < max ? pairs : max) << 1);
    } else if (off == kRegWritePtr) {
        value = (stored & ~0x3ffu) | uint32_t((n / per_row_) % geo_.rows);
    } else if (off == kRegChunkIndex) {
        uint32_t written = 0;
        dev.raw_read(SPACE_CR, reg(kRegWritten), written);
        uint32_t chunks = ring_chunks(dev, reg(kRegSizeLog));
        value = (stored & ((1u << kChunkIndexShift) - 1)) | ((written % chunks) << kChunkIndexShift);
    } else if (off == kRegGwCtrl) {
        // The gateway is always free: a read grants the lock and the row is latched at once.
        value = (stored | kGwLock) & ~kGwBusy;
    } else {
        value = stored;
    }
    return true;
}

bool TracerUnit::write(Device &dev, uint32_t space, uint32_t addr, uint32_t value)
{
    if (!ensure_started(dev) || !sync_memory(dev)) {
        return false;
    }
    uint32_t off = addr - geo_.base;
    if (off == kRegActive) {
        uint32_t old = 0;
        if (!dev.raw_read(space, addr, old)) {
            return false;
        }
        uint64_t n = produced(dev);
        bool ok = true;
        if ((value & 2) && !(old & 2)) {
            // Flush empties the FIFO; a running unit goes on from event 0.
            ok = restart(dev, clock_.now_ns(), (old & 1) != 0);
        } else if ((value & 1) && !(old & 1)) {
            // Resumes where it stopped.
            ok = write64(dev, reg(kRegStartLo), reg(kRegStartHi), clock_.now_ns() - n * period_ns_) &&
                 dev.raw_write(SPACE_CR, reg(kRegRunning), 1);
        } else if (!(value & 1) && (old & 1)) {
            ok = write64(dev, reg(kRegFrozenLo), reg(kRegFrozenHi), n) &&
                 dev.raw_write(SPACE_CR, reg(kRegRunning), 0);
        }
        return ok && dev.raw_write(space, addr, value);
    }
    if (off == kRegChunkIndex) {
        // Clearing the pointer: the next chunk goes to the start of the buffer, what the source
        // produced meanwhile is not written.
        uint32_t written = 0, dropped = 0;
        if ((value >> kChunkIndexShift) == 0 && dev.raw_read(SPACE_CR, reg(kRegWritten), written) &&
            dev.raw_read(SPACE_CR, reg(kRegDropped), dropped)) {
            if (!dev.raw_write(SPACE_CR, reg(kRegWritten), 0) ||
                !dev.raw_write(SPACE_CR, reg(kRegDropped), written + dropped)) {
                return false;
            }
        }
        return dev.raw_write(space, addr, value & ((1u << kChunkIndexShift) - 1));
    }
    if (addr == kTracerSyncAddr) {
        uint32_t itrace = 0;
        uint32_t syncs = 0;
        uint64_t start = 0;
        if (!dev.raw_read(space, kTracerItraceEn, itrace) ||
            !dev.raw_read(space, reg(kRegSyncCount), syncs) ||
            !read64(dev, reg(kRegStartLo), reg(kRegStartHi), start)) {
            return false;
        }
        uint64_t n = produced(dev);
        // A sync event is produced at once when the ITRACE event is on; the model keeps sync
        // events ahead of the source's own, so what came since the start counts as sync too.
        if (value == kTracerSyncMarker && (itrace & 1)) {
            if (!write64(dev, reg(kRegStartLo), reg(kRegStartHi), start - period_ns_) ||
                !dev.raw_write(space, reg(kRegSyncCount), uint32_t(n + 1))) {
                return false;
            }
        }
        return dev.raw_write(space, addr, value);
    }
    if (off == kRegGwCtrl && (value & kGwLock)) {
        uint32_t row = (value >> geo_.gw_row_offset) & ((1u << geo_.gw_row_width) - 1);
        Emitted em;
        if (!emitted(dev, em)) {
            return false;
        }
        uint64_t n = em.count;
        uint64_t total = uint64_t(geo_.rows) * per_row_;
        for (uint32_t i = 0; i < per_row_; i++) {
            // Row r holds FIFO positions r*R .. r*R+R-1; a position not written yet reads invalid.
            uint64_t pos = uint64_t(row) * per_row_ + i;
            uint64_t event = ~0ull;
            if (n > 0 && row < geo_.rows) {
                uint64_t last = n - 1;
                uint64_t back = (last % total + total - pos) % total;
                if (back <= last) {
                    event = event_at(em, last - back);
                }
            }
            if (!dev.raw_write(space, reg(geo_.gw_data) + 8 * i, uint32_t(event >> 32)) ||
                !dev.raw_write(space, reg(geo_.gw_data) + 8 * i + 4, uint32_t(event))) {
                return false;
            }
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
    for (const TracerGeometry &geo : kGeometries) {
        if (model != geo.model) {
            continue;
        }
        // Halvor5 and Sevrin carry the unit out of the box; the other models with a tracer line.
        if (geo.base != kTracerBase && !spec.tracer.configured) {
            return;
        }
        auto unit = std::make_shared<TracerUnit>(geo, spec.tracer, dev.dir());
        dev.attach(SPACE_CR, geo.base, kTracerSize, unit);
        dev.attach(SPACE_CR, kTracerSyncAddr, 4, unit);
        return;
    }
}

}  // namespace sim

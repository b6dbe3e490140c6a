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
constexpr uint32_t kRegWritePtr = 0x20;    // the row written next (field per model)
constexpr uint32_t kRegTlbHigh = 0x24;     // the switches' page list address, upper 32 bits
constexpr uint32_t kRegSizeLog = 0x28;     // bits 0..3: the host buffer holds 4096 << n bytes; on
                                           // the switches bits 12..31 the page list's bits 12..31
constexpr uint32_t kRegChunkIndex = 0x2c;  // bits 6..31 the chunk written next
constexpr uint32_t kRegActive = 0x30;      // bit 0 active, bit 1 flush
constexpr uint32_t kRegGwCtrl = 0x80;      // bit 31 lock, 30 busy, the row field per model
// The unit's own state, in words of the block that the tracer does not use.
constexpr uint32_t kRegWritten = 0xd0;        // chunks written to host memory since the start
constexpr uint32_t kRegDropped = 0xd4;        // chunks of the source the write limit made it drop
constexpr uint32_t kRegDropAt = 0xd8;         // 1 + the chunk written first after the last drop
constexpr uint32_t kRegDroppedBefore = 0xdc;  // chunks dropped before the last drop
constexpr uint32_t kRegLostChunk = 0xe0;      // 1 + the chunk that carries the lost bit of it
constexpr uint32_t kRegSyncCount = 0xe4;      // events 0 .. n-1 since the start are sync events
constexpr uint32_t kRegStateMagic = 0xe8;
constexpr uint32_t kRegRunning = 0xec;
constexpr uint32_t kRegStartLo = 0xf0;
constexpr uint32_t kRegStartHi = 0xf4;
constexpr uint32_t kRegFrozenLo = 0xf8;
constexpr uint32_t kRegFrozenHi = 0xfc;
constexpr uint32_t kStateMagic = 0x7ace0001;

constexpr uint32_t kModeMemWrite = 1u << 3, kModeCyclic = 1u << 7;
constexpr uint32_t kGwLock = 1u << 31, kGwBusy = 1u << 30;
constexpr uint32_t kChunkIndexShift = 6;
constexpr uint32_t kLimitEnable = 1u << 26;
constexpr uint32_t kLimitMask = kLimitEnable - 1;
// The host buffer the firmware gives memory mode: 16 KiB (2048 events).
constexpr uint32_t kPowerUpSizeLog = 2;
// The memory key's address type in the ICMD host-memory commands (sim_icmd_commands.h).
constexpr uint8_t kKeyAddrType = 2;
constexpr uint8_t kPhysicalAddrType = 0;

// A kind with a fixed id and its enable bits (a second word of 0: none).
constexpr SourceEventControl fixed_id(uint32_t id, uint32_t word, uint32_t mask, uint32_t word2,
                                      uint32_t mask2, SourceFilter filter)
{
    return {.id = id,
            .enable_word = word,
            .enable_mask = mask,
            .enable2_word = word2,
            .enable2_mask = mask2,
            .filter = filter};
}

// A kind whose id the configuration writes into the id register.
constexpr SourceEventControl run_time_id(uint32_t id_register, SourceFilter filter)
{
    return {.id = id_register,
            .enable_word = 0,
            .enable_mask = 0,
            .enable2_word = 0,
            .enable2_mask = 0,
            .filter = filter};
}

// The fifth-generation adapters' events: the command events and the PCI accesses.
constexpr TracerEvents kHalvor5Events = {
    .run_time_ids = false,
    .kinds = {fixed_id(0x10, 0xe6400, 1u << 1, 0, 0, SourceFilter::UNIT),
              fixed_id(0x11, 0xe6400, 1u << 2, 0, 0, SourceFilter::UNIT),
              fixed_id(0x12, 0xe6400, 1u << 3, 0xe6404, 1u << 7, SourceFilter::SOURCE)},
    .unit_filter_word = 0xe6440,
    .source_filter_word = 0xe6444,
};

// The Halvor6 family's: the same kinds, by id register.
constexpr TracerEvents kHalvor6Events = {
    .run_time_ids = true,
    .kinds = {run_time_id(0xe4f80, SourceFilter::UNIT), run_time_id(0xe4f88, SourceFilter::UNIT),
              run_time_id(0xe4f90, SourceFilter::SOURCE)},
    .unit_filter_word = 0xe4e40,
    .source_filter_word = 0xe4e44,
};

// The Dravon switches': partitions configured by unit 3, packet drops and port state changes of
// ports 0 and 1.
constexpr TracerEvents kDravonEvents = {
    .run_time_ids = true,
    .kinds = {run_time_id(0xa6598, SourceFilter::UNIT), run_time_id(0xa6588, SourceFilter::SOURCE),
              run_time_id(0xa6580, SourceFilter::SOURCE)},
    .unit_filter_word = 0xa6440,
    .source_filter_word = 0xa6444,
};

// The adapters send events to the network with bit 31 at +0x40; the switches to their other
// memory target with bit 26 of the mode word.
constexpr TracerModel kHalvor5 = {
    .models = {"Halvor5", "Sevrin"},
    .base = kTracerBase,
    .rows = kTracerFifoRows,
    .per_row = 1,
    .count_width = 10,
    .write_ptr_offset = 0,
    .write_ptr_width = 10,
    .gw_row_offset = 18,
    .gw_row_width = 10,
    .gw_data = 0x88,
    .target_reg = 0x40,
    .target_bit = 31,
    .key = 0x124,
    .sync_addr = 0xe000c,
    .itrace_en = 0xe001c,
    .builtin = true,
    .power_up_memory = true,
    .events = kHalvor5Events,
};

constexpr TracerModel kHalvor6 = {
    .models = {"Halvor6"},
    .base = 0xe4c00,
    .rows = 256,
    .per_row = 4,
    .count_width = 9,
    .write_ptr_offset = 0,
    .write_ptr_width = 10,
    .gw_row_offset = 20,
    .gw_row_width = 8,
    .gw_data = 0xa0,
    .target_reg = 0x40,
    .target_bit = 31,
    .key = 0x128,
    .sync_addr = 0xe000c,
    .itrace_en = 0xe001c,
    .builtin = false,
    .power_up_memory = true,
    .events = kHalvor6Events,
};

// The Halvor6 family but Halvor6 itself keep the memory key a word further on.
constexpr TracerModel halvor6_family_row()
{
    TracerModel m = kHalvor6;
    m.models[0] = "Halvor6VE";
    m.models[1] = "Halvor6LE";
    m.models[2] = "Halvor7";
    m.models[3] = "Sevrin2";
    m.key = 0x12c;
    return m;
}

constexpr TracerModel kDravon = {
    .models = {"Dravon", "Marlow2", "Marlow3"},
    .base = 0xa6200,
    .rows = 256,
    .per_row = 4,
    .count_width = 11,
    .write_ptr_offset = 2,
    .write_ptr_width = 9,
    .gw_row_offset = 20,
    .gw_row_width = 8,
    .gw_data = 0xa0,
    .target_reg = 0x00,
    .target_bit = 26,
    .key = 0,
    .sync_addr = 0xa000c,
    .itrace_en = 0xa001c,
    .builtin = true,
    .power_up_memory = false,
    .events = kDravonEvents,
};

const TracerModel kModels[] = {kHalvor5, kHalvor6, halvor6_family_row(), kDravon};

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

uint64_t tracer_event_value(uint64_t k, uint64_t sync_count, const uint32_t ids[kTracerSourceKinds])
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
    // The layout is the event word of these models: short timestamp in bits 56..63, event id in
    // 48..55, data in 0..47.
    if (k % 8 == 0) {
        return ((ts & 0xff) << 56) | (uint64_t(kTracerTsEventId) << 48) | ((ts >> 8) & ((1ull << 47) - 1));
    }
    uint64_t id = ids[tracer_source_kind(k)] & 0xff;
    return ((ts & 0x7f) << 56) | (id << 48) | (k & ((1ull << 48) - 1));
}

TracerUnit::TracerUnit(const TracerModel &model, const TracerSetup &setup, const std::string &device_dir)
    : model_(model),
      per_row_(setup.events_per_row != 0 ? setup.events_per_row : model.per_row),
      period_ns_(1000000000ull / (setup.rate != 0 ? setup.rate : kTracerDefaultRate)),
      clock_(setup.manual_clock, device_dir)
{
    if (period_ns_ == 0) {
        period_ns_ = 1;
    }
}

// Starts producing from event 0 at `start`; host memory is written from chunk 0 again.
bool TracerUnit::restart(Device &dev, uint64_t start, bool running)
{
    for (uint32_t word :
         {kRegSyncCount, kRegWritten, kRegDropped, kRegDropAt, kRegDroppedBefore, kRegLostChunk}) {
        if (!dev.raw_write(SPACE_CR, reg(word), 0)) {
            return false;
        }
    }
    return write64(dev, reg(kRegStartLo), reg(kRegStartHi), start) &&
           write64(dev, reg(kRegFrozenLo), reg(kRegFrozenHi), 0) &&
           dev.raw_write(SPACE_CR, reg(kRegRunning), running ? 1 : 0);
}

// The firmware starts the unit long enough ago to have filled the FIFO, in its power-up mode,
// with a host buffer and every event of the source enabled.
bool TracerUnit::power_up(Device &dev)
{
    uint32_t mode = 0, active = 0;
    if (!dev.raw_read(SPACE_CR, reg(kRegMode), mode) || !dev.raw_read(SPACE_CR, reg(kRegActive), active)) {
        return false;
    }
    mode = model_.power_up_memory ? (mode & ~kModeCyclic) | kModeMemWrite
                                  : (mode | kModeCyclic) & ~kModeMemWrite;
    uint32_t size_word = kPowerUpSizeLog;
    if (model_.key == 0) {
        size_word |= uint32_t(kTracerPageList) & 0xfffff000u;
        if (!dev.raw_write(SPACE_CR, reg(kRegTlbHigh), uint32_t(kTracerPageList >> 32))) {
            return false;
        }
    }
    uint64_t fill = uint64_t(model_.rows) * per_row_ * period_ns_;
    return dev.raw_write(SPACE_CR, reg(kRegMode), mode) &&
           dev.raw_write(SPACE_CR, reg(kRegSizeLog), size_word) &&
           dev.raw_write(SPACE_CR, reg(kRegActive), active | 1) &&
           restart(dev, clock_.now_ns() - fill, true) &&
           TracerFilter::enable_all(dev, model_.events, kTracerFirstRunTimeId) &&
           dev.raw_write(SPACE_CR, reg(kRegStateMagic), kStateMagic);
}

bool TracerUnit::ensure_started(Device &dev)
{
    uint32_t magic = 0;
    if (!dev.raw_read(SPACE_CR, reg(kRegStateMagic), magic)) {
        return false;
    }
    if (magic != kStateMagic && !power_up(dev)) {
        return false;
    }
    return host_prepared_ || prepare_host(dev);
}

namespace
{

uint32_t ring_chunks(Device &dev, uint32_t size_log_addr)
{
    uint32_t log = 0;
    dev.raw_read(SPACE_CR, size_log_addr, log);
    return (4096u << (log & 0xf)) / (8 * kTracerChunkEvents);
}

uint64_t page_address(uint64_t page)
{
    return kTracerPagesBase + page * kTracerPageStride;
}

}  // namespace

bool TracerUnit::prepare_host(Device &dev)
{
    host_prepared_ = true;
    Firmware *fw = firmware_of(dev);
    if (model_.key != 0 || fw == nullptr) {
        return true;
    }
    // The page list: one big-endian physical address per page of the buffer.
    uint64_t pages = uint64_t(ring_chunks(dev, reg(kRegSizeLog))) * 8 * kTracerChunkEvents / kTracerPageSize;
    std::vector<uint8_t> list(pages * 8);
    for (uint64_t i = 0; i < pages; i++) {
        for (int b = 0; b < 8; b++) {
            list[8 * i + b] = uint8_t(page_address(i) >> (56 - 8 * b));
        }
    }
    fw->commands().host_memory.write(kPhysicalAddrType, 0, kTracerPageList, list.data(), list.size());
    return true;
}

void TracerUnit::host_write(Device &dev, uint32_t key, uint64_t offset, const uint8_t *bytes, size_t len)
{
    Firmware *fw = firmware_of(dev);
    if (fw == nullptr) {
        return;
    }
    HostMemory &memory = fw->commands().host_memory;
    if (model_.key != 0) {
        memory.write(kKeyAddrType, key, offset, bytes, len);
        return;
    }
    while (len > 0) {
        uint64_t in_page = offset % kTracerPageSize;
        size_t n = len < kTracerPageSize - in_page ? len : size_t(kTracerPageSize - in_page);
        memory.write(kPhysicalAddrType, 0, page_address(offset / kTracerPageSize) + in_page, bytes, n);
        offset += n;
        bytes += n;
        len -= n;
    }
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
    if (!dev.raw_read(SPACE_CR, reg(kRegSyncCount), out.syncs) || !filter_.load(dev, model_.events)) {
        return false;
    }
    out.filter = filter_;
    if (out.count > out.syncs) {
        out.count = out.syncs + out.filter.passed_before(out.count) - out.filter.passed_before(out.syncs);
    }
    return true;
}

uint64_t TracerUnit::position_at(const Emitted &em, uint64_t e) const
{
    return e < em.syncs ? e : em.filter.position_of(e - em.syncs + em.filter.passed_before(em.syncs));
}

uint64_t TracerUnit::event_at(const Emitted &em, uint64_t e) const
{
    const uint32_t ids[kTracerSourceKinds] = {em.filter.id_of(0), em.filter.id_of(1), em.filter.id_of(2)};
    return tracer_event_value(position_at(em, e), em.syncs, ids);
}

bool TracerUnit::memory_mode(Device &dev)
{
    uint32_t mode = 0, target = 0;
    if (!dev.raw_read(SPACE_CR, reg(kRegMode), mode) ||
        !dev.raw_read(SPACE_CR, reg(model_.target_reg), target)) {
        return false;
    }
    return (mode & kModeCyclic) == 0 && (mode & kModeMemWrite) != 0 &&
           ((target >> model_.target_bit) & 1) == 0;
}

bool TracerUnit::write_chunk(Device &dev, uint32_t slot, uint64_t source, const Emitted &em, uint32_t key,
                             bool lost)
{
    // The device stores each event most significant byte first.
    uint8_t bytes[8 * kTracerChunkEvents];
    const uint32_t ids[kTracerSourceKinds] = {em.filter.id_of(0), em.filter.id_of(1), em.filter.id_of(2)};
    bool marked = false;
    for (uint32_t e = 0; e < kTracerChunkEvents; e++) {
        uint64_t position = position_at(em, source * kTracerChunkEvents + e);
        uint64_t v = tracer_event_value(position, em.syncs, ids);
        // Neither a timestamp event, whose top bit is one of its timestamp, nor a sync event takes
        // the lost bit.
        if (lost && !marked && position % 8 != 0 && position >= em.syncs) {
            v |= kTracerLostBit;
            marked = true;
        }
        for (int b = 0; b < 8; b++) {
            bytes[8 * e + b] = uint8_t(v >> (56 - 8 * b));
        }
    }
    host_write(dev, key, uint64_t(slot) * sizeof(bytes), bytes, sizeof(bytes));
    return marked;
}

namespace
{

// The unit's record of what it wrote to host memory and what the write limit made it drop. A
// process that rebuilds the buffer (fill_ring) places the chunks written before the last drop by
// the count dropped before it: exact while one drop lies inside the buffer.
struct RingState {
    uint32_t written = 0, dropped = 0;
    uint32_t drop_at = 0, dropped_before = 0, lost_chunk = 0;

    bool load(Device &dev, uint32_t base)
    {
        return dev.raw_read(SPACE_CR, base + kRegWritten, written) &&
               dev.raw_read(SPACE_CR, base + kRegDropped, dropped) &&
               dev.raw_read(SPACE_CR, base + kRegDropAt, drop_at) &&
               dev.raw_read(SPACE_CR, base + kRegDroppedBefore, dropped_before) &&
               dev.raw_read(SPACE_CR, base + kRegLostChunk, lost_chunk);
    }
    bool store(Device &dev, uint32_t base) const
    {
        return dev.raw_write(SPACE_CR, base + kRegWritten, written) &&
               dev.raw_write(SPACE_CR, base + kRegDropped, dropped) &&
               dev.raw_write(SPACE_CR, base + kRegDropAt, drop_at) &&
               dev.raw_write(SPACE_CR, base + kRegDroppedBefore, dropped_before) &&
               dev.raw_write(SPACE_CR, base + kRegLostChunk, lost_chunk);
    }
    // Chunk w (counted since the start) follows the last drop, whose lost bit no chunk took yet.
    bool owes_lost_bit(uint64_t w) const { return drop_at != 0 && lost_chunk < drop_at && w + 1 >= drop_at; }
    // The source's chunk that chunk w holds: the chunks before the last drop had fewer dropped.
    uint64_t source_of(uint64_t w) const
    {
        return w + (drop_at != 0 && w + 1 < drop_at ? dropped_before : dropped);
    }
};

}  // namespace

// Host memory lives in the process: a process that finds chunks already written rebuilds them.
bool TracerUnit::fill_ring(Device &dev)
{
    RingState ring;
    uint32_t key = 0;
    Emitted em;
    if (!ring.load(dev, model_.base) || !emitted(dev, em) ||
        (model_.key != 0 && !dev.raw_read(SPACE_CR, reg(model_.key), key))) {
        return false;
    }
    uint32_t n = ring_chunks(dev, reg(kRegSizeLog));
    // What the unit never wrote holds the invalid marker the tools fill the buffer with.
    std::vector<uint8_t> marker(uint64_t(n) * 8 * kTracerChunkEvents, 0xff);
    host_write(dev, key, 0, marker.data(), marker.size());
    uint32_t from = ring.written > n ? ring.written - n : 0;
    for (uint32_t w = from; w < ring.written; w++) {
        write_chunk(dev, w % n, ring.source_of(w), em, key, ring.lost_chunk == w + 1);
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
    RingState ring;
    uint32_t limit = 0, key = 0;
    Emitted em;
    if (!ring.load(dev, model_.base) || !dev.raw_read(SPACE_CR, reg(kRegLimit), limit) || !emitted(dev, em) ||
        (model_.key != 0 && !dev.raw_read(SPACE_CR, reg(model_.key), key))) {
        return false;
    }
    uint32_t n = ring_chunks(dev, reg(kRegSizeLog));
    uint64_t ready = em.count / kTracerChunkEvents;
    uint64_t done = uint64_t(ring.written) + ring.dropped;
    if (ready <= done) {
        return true;
    }
    uint64_t pending = ready - done;
    uint64_t room = pending;
    if (limit & kLimitEnable) {
        // The unit never writes the chunk at the limit: it stops there and drops what comes.
        uint32_t at = ring.written % n;
        uint32_t stop = (limit & kLimitMask) % n;
        room = (stop + n - at) % n;
    }
    uint64_t write = pending < room ? pending : room;
    // Chunks that a later one of this round overwrites need not be written.
    uint64_t skip = write > n ? write - n : 0;
    for (uint64_t i = skip; i < write; i++) {
        uint64_t w = uint64_t(ring.written) + i;
        if (write_chunk(dev, uint32_t(w % n), w + ring.dropped, em, key, ring.owes_lost_bit(w))) {
            ring.lost_chunk = uint32_t(w + 1);
        }
    }
    uint64_t drop = pending - write;
    uint32_t next = uint32_t(ring.written + write + 1);
    if (drop > 0 && ring.drop_at != next) {
        ring.dropped_before = ring.dropped;
    }
    if (drop > 0) {
        ring.drop_at = next;
    }
    ring.written = uint32_t(ring.written + write);
    ring.dropped = uint32_t(ring.dropped + drop);
    return ring.store(dev, model_.base);
}

bool TracerUnit::read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value)
{
    if (!ensure_started(dev) || !sync_memory(dev)) {
        return false;
    }
    uint32_t stored = 0;
    if (!dev.raw_read(space, addr, stored)) {
        return false;
    }
    uint32_t off = addr - model_.base;
    // Only the count and the write pointer follow the events emitted so far.
    Emitted em;
    if ((off == kRegCount || off == kRegWritePtr) && !emitted(dev, em)) {
        return false;
    }
    uint64_t n = em.count;
    uint64_t total = uint64_t(model_.rows) * per_row_;
    if (off == kRegCount) {
        // The register counts pairs of events, as far as its field reaches.
        uint64_t pairs = (n < total ? n : total) / 2;
        uint32_t max = (1u << model_.count_width) - 1;
        uint32_t field = max << 1;
        value = (stored & ~field) | (uint32_t(pairs < max ? pairs : max) << 1);
    } else if (off == kRegWritePtr) {
        uint32_t mask = ((1u << model_.write_ptr_width) - 1) << model_.write_ptr_offset;
        uint32_t row = uint32_t((n / per_row_) % model_.rows);
        value = (stored & ~mask) | ((row << model_.write_ptr_offset) & mask);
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

// Latches the row the control word names into the gateway's data words.
bool TracerUnit::read_gateway_row(Device &dev, uint32_t space, uint32_t value)
{
    uint32_t row = (value >> model_.gw_row_offset) & ((1u << model_.gw_row_width) - 1);
    Emitted em;
    if (!emitted(dev, em)) {
        return false;
    }
    uint64_t n = em.count;
    uint64_t total = uint64_t(model_.rows) * per_row_;
    uint32_t words[8];  // at most four events of two words, high word first
    for (uint32_t i = 0; i < per_row_; i++) {
        // Row r holds FIFO positions r*R .. r*R+R-1; a position not written yet reads invalid.
        uint64_t pos = uint64_t(row) * per_row_ + i;
        uint64_t event = ~0ull;
        if (n > 0 && row < model_.rows) {
            uint64_t last = n - 1;
            uint64_t back = (last % total + total - pos) % total;
            if (back <= last) {
                event = event_at(em, last - back);
            }
        }
        words[2 * i] = uint32_t(event >> 32);
        words[2 * i + 1] = uint32_t(event);
    }
    return dev.raw_write_block(space, reg(model_.gw_data), words, 8 * per_row_);
}

bool TracerUnit::read_block(Device &dev, uint32_t space, uint32_t addr, void *buf, size_t bytes)
{
    uint32_t data = reg(model_.gw_data);
    if (addr < data || uint64_t(addr) + bytes > uint64_t(data) + 8 * per_row_) {
        return Unit::read_block(dev, space, addr, buf, bytes);
    }
    return ensure_started(dev) && sync_memory(dev) && dev.raw_read_block(space, addr, buf, bytes);
}

// A flush empties the FIFO and a running unit goes on from event 0; a start resumes where the unit
// stopped; a stop freezes what it produced.
bool TracerUnit::write_active(Device &dev, uint32_t space, uint32_t addr, uint32_t value)
{
    uint32_t old = 0;
    if (!dev.raw_read(space, addr, old)) {
        return false;
    }
    uint64_t n = produced(dev);
    bool ok = true;
    if ((value & 2) && !(old & 2)) {
        ok = restart(dev, clock_.now_ns(), (old & 1) != 0);
    } else if ((value & 1) && !(old & 1)) {
        ok = write64(dev, reg(kRegStartLo), reg(kRegStartHi), clock_.now_ns() - n * period_ns_) &&
             dev.raw_write(SPACE_CR, reg(kRegRunning), 1);
    } else if (!(value & 1) && (old & 1)) {
        ok = write64(dev, reg(kRegFrozenLo), reg(kRegFrozenHi), n) &&
             dev.raw_write(SPACE_CR, reg(kRegRunning), 0);
    }
    return ok && dev.raw_write(space, addr, value);
}

// Clearing the pointer: the next chunk goes to the start of the buffer, what the source produced
// meanwhile is not written (nor lost: the tools asked for it).
bool TracerUnit::write_chunk_index(Device &dev, uint32_t space, uint32_t addr, uint32_t value)
{
    RingState ring;
    if ((value >> kChunkIndexShift) == 0 && ring.load(dev, model_.base)) {
        bool owed = ring.owes_lost_bit(ring.written);
        ring.dropped += ring.written;
        ring.written = 0;
        ring.drop_at = owed ? 1 : 0;
        ring.dropped_before = ring.dropped;
        ring.lost_chunk = 0;
        if (!ring.store(dev, model_.base)) {
            return false;
        }
    }
    return dev.raw_write(space, addr, value & ((1u << kChunkIndexShift) - 1));
}

// A sync event is produced at once when the ITRACE event is on; the model keeps sync events ahead
// of the source's own, so what came since the start counts as sync too.
bool TracerUnit::write_sync(Device &dev, uint32_t space, uint32_t addr, uint32_t value)
{
    uint32_t itrace = 0;
    uint32_t syncs = 0;
    uint64_t start = 0;
    if (!dev.raw_read(space, model_.itrace_en, itrace) || !dev.raw_read(space, reg(kRegSyncCount), syncs) ||
        !read64(dev, reg(kRegStartLo), reg(kRegStartHi), start)) {
        return false;
    }
    uint64_t n = produced(dev);
    if (value == kTracerSyncMarker && (itrace & 1)) {
        if (!write64(dev, reg(kRegStartLo), reg(kRegStartHi), start - period_ns_) ||
            !dev.raw_write(space, reg(kRegSyncCount), uint32_t(n + 1))) {
            return false;
        }
    }
    return dev.raw_write(space, addr, value);
}

bool TracerUnit::write(Device &dev, uint32_t space, uint32_t addr, uint32_t value)
{
    if (!ensure_started(dev) || !sync_memory(dev)) {
        return false;
    }
    uint32_t off = addr - model_.base;
    if (off == kRegActive) {
        return write_active(dev, space, addr, value);
    }
    if (off == kRegChunkIndex) {
        return write_chunk_index(dev, space, addr, value);
    }
    if (addr == model_.sync_addr) {
        return write_sync(dev, space, addr, value);
    }
    if (off == kRegGwCtrl && (value & kGwLock) && !read_gateway_row(dev, space, value)) {
        return false;
    }
    return dev.raw_write(space, addr, value);
}

void attach_tracer(Device &dev, const DeviceSpec &spec)
{
    if (spec.model == nullptr) {
        return;
    }
    std::string name = spec.model->name;
    for (const TracerModel &model : kModels) {
        for (const char *m : model.models) {
            if (m == nullptr || name != m) {
                continue;
            }
            if (!model.builtin && !spec.tracer.configured) {
                return;
            }
            auto unit = std::make_shared<TracerUnit>(model, spec.tracer, dev.dir());
            dev.attach(SPACE_CR, model.base, kTracerSize, unit);
            dev.attach(SPACE_CR, model.sync_addr, 4, unit);
            return;
        }
    }
}

}  // namespace sim

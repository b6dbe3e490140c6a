#include "sim/sim_icmd_commands.h"

#include <string.h>

#include <algorithm>
#include <iterator>

#include "sim/sim_firmware.h"
#include "sim/sim_wire.h"

namespace sim
{

namespace
{

constexpr uint8_t kBadParam = 4;

// The commands that answer from their image: ICM lines and contexts, queue entries, link LEDs,
// RX slices, descriptors and buffers, the PHY microcontroller, flow tables and steering, the
// producer/consumer indexes, the tool PF tracer, the port sniffer and the MDIO test.
const uint16_t kImageOpcodes[] = {0x8000, 0x8001, 0x8003, 0x8006, 0x8008, 0x8009, 0x8010, 0x8012, 0x8015,
                                  0x6004, 0x6005, 0x601f, 0x8202, 0x8300, 0x8301, 0x8302, 0x8303, 0x8304,
                                  0x8305, 0x8306, 0x8307, 0x8308, 0xf016, 0xf01c, 0xc002, 0x1004};

// The host memory command's request, MSB-first bit offsets of its table.
constexpr unsigned kHostMemDataBytes = 256;
constexpr uint32_t kHostMemMaxDwords = kHostMemDataBytes / 4;
constexpr WireField kHostMemRead = {2048, 1};
constexpr WireField kHostMemDwords = {2080, 32};
constexpr WireField kHostMemAddrHigh = {2112, 32};
constexpr WireField kHostMemAddrLow = {2144, 32};
constexpr WireField kHostMemKeyHigh = {2176, 32};
constexpr WireField kHostMemKeyLow = {2208, 32};
constexpr WireField kHostMemAddrType = {2268, 4};
constexpr size_t kHostMemBytes = 296;

// The one-byte answers sit in the low byte of the first word; the probe's value is that word.
constexpr WireField kLowByte = {24, 8};
constexpr WireField kFirstWord = {0, 32};

uint64_t get64(const WireImage &w, WireField high, WireField low)
{
    return uint64_t(w.get(high)) << 32 | w.get(low);
}

void answer_with(std::vector<uint8_t> &mailbox, const WireImage &w)
{
    std::copy_n(w.at(0), std::min(mailbox.size(), w.size()), mailbox.begin());
}

uint8_t access_host_mem(IcmdCommandState &s, std::vector<uint8_t> &mailbox)
{
    WireImage req(kHostMemBytes, mailbox.data(), mailbox.size());
    uint32_t dwords = req.get(kHostMemDwords);
    if (dwords > kHostMemMaxDwords)
        return kBadParam;
    uint8_t type = uint8_t(req.get(kHostMemAddrType));
    uint64_t key = get64(req, kHostMemKeyHigh, kHostMemKeyLow);
    uint64_t addr = get64(req, kHostMemAddrHigh, kHostMemAddrLow);
    size_t len = size_t(dwords) * 4;
    if (req.get(kHostMemRead))
        s.host_memory.read(type, key, addr, req.at(0), len);
    else
        s.host_memory.write(type, key, addr, req.at(0), len);
    answer_with(mailbox, req);
    return 0;
}

uint8_t one_value(std::vector<uint8_t> &mailbox, WireField field, uint32_t value)
{
    WireImage answer(4);
    answer.set(field, value);
    answer_with(mailbox, answer);
    return 0;
}

}  // namespace

void HostMemory::write(uint8_t addr_type, uint64_t key, uint64_t addr, const uint8_t *data, size_t len)
{
    if (len == 0)
        return;
    Runs &runs = spaces_[space_of(addr_type, key)];
    // A write that runs past the top of the space goes on at address 0.
    uint64_t to_top = ~addr;
    if (len - 1 > to_top) {
        write_run(runs, addr, data, size_t(to_top) + 1);
        write_run(runs, 0, data + to_top + 1, len - size_t(to_top) - 1);
        return;
    }
    write_run(runs, addr, data, len);
}

void HostMemory::read(uint8_t addr_type, uint64_t key, uint64_t addr, uint8_t *data, size_t len) const
{
    memset(data, 0, len);
    auto it = spaces_.find(space_of(addr_type, key));
    if (it == spaces_.end() || len == 0)
        return;
    uint64_t to_top = ~addr;
    if (len - 1 > to_top) {
        read_runs(it->second, addr, data, size_t(to_top) + 1);
        read_runs(it->second, 0, data + to_top + 1, len - size_t(to_top) - 1);
        return;
    }
    read_runs(it->second, addr, data, len);
}

// [addr, addr + len) does not wrap. The runs it overlaps or touches become one.
void HostMemory::write_run(Runs &runs, uint64_t addr, const uint8_t *data, size_t len)
{
    uint64_t last = addr + (len - 1);
    auto first = runs.upper_bound(addr);
    if (first != runs.begin()) {
        auto prev = std::prev(first);
        if (addr - prev->first <= prev->second.size())
            first = prev;
    }
    // The runs from `first` that start at or before the byte after the write's end join it.
    auto end = first;
    uint64_t lo = addr, hi = last;
    while (end != runs.end() && (last == UINT64_MAX || end->first <= last + 1)) {
        lo = std::min(lo, end->first);
        hi = std::max(hi, end->first + (end->second.size() - 1));
        ++end;
    }
    if (first == end || (std::next(first) == end && first->first == lo)) {
        std::vector<uint8_t> &run = first == end ? runs[addr] : first->second;
        if (run.size() < hi - lo + 1)
            run.resize(size_t(hi - lo + 1));
        std::copy_n(data, len, run.begin() + ptrdiff_t(addr - lo));
        return;
    }
    std::vector<uint8_t> joined(size_t(hi - lo + 1));
    for (auto it = first; it != end; ++it)
        std::copy(it->second.begin(), it->second.end(), joined.begin() + ptrdiff_t(it->first - lo));
    std::copy_n(data, len, joined.begin() + ptrdiff_t(addr - lo));
    runs.erase(first, end);
    runs.emplace(lo, std::move(joined));
}

void HostMemory::read_runs(const Runs &runs, uint64_t addr, uint8_t *data, size_t len)
{
    uint64_t last = addr + (len - 1);
    auto it = runs.upper_bound(addr);
    if (it != runs.begin())
        --it;
    for (; it != runs.end() && it->first <= last; ++it) {
        uint64_t run_last = it->first + (it->second.size() - 1);
        if (run_last < addr)
            continue;
        uint64_t from = std::max(addr, it->first);
        uint64_t to = std::min(last, run_last);
        std::copy_n(it->second.begin() + ptrdiff_t(from - it->first), size_t(to - from + 1),
                    data + (from - addr));
    }
}

void install_icmd_commands(Firmware &fw, IcmdCommandState &state)
{
    IcmdCommandState *s = &state;
    for (uint16_t opcode : kImageOpcodes) {
        fw.set_icmd_command(opcode, [s, opcode](Device &, std::vector<uint8_t> &mailbox) {
            s->requests[opcode] = mailbox;
            const std::vector<uint8_t> &image = s->images[opcode];
            std::copy_n(image.begin(), std::min(mailbox.size(), image.size()), mailbox.begin());
            return uint8_t(0);
        });
    }
    for (uint16_t opcode : {ICMD_OPCODE_ACCESS_HOST_MEM, ICMD_OPCODE_ACCESS_HOST_MEM_FULL}) {
        fw.set_icmd_command(opcode, [s, opcode](Device &, std::vector<uint8_t> &mailbox) {
            s->requests[opcode] = mailbox;
            return access_host_mem(*s, mailbox);
        });
    }
    // Each live processor turns its bit over at every read; a stopped one leaves it.
    fw.set_icmd_command(ICMD_OPCODE_GET_IRISC_HEART_BEAT, [s](Device &, std::vector<uint8_t> &mailbox) {
        s->requests[ICMD_OPCODE_GET_IRISC_HEART_BEAT] = mailbox;
        uint8_t shown = s->heart_beat;
        s->heart_beat = uint8_t(shown ^ s->alive_processors);
        return one_value(mailbox, kLowByte, shown);
    });
    fw.set_icmd_command(ICMD_OPCODE_GET_BOOT_STAGE, [s](Device &, std::vector<uint8_t> &mailbox) {
        s->requests[ICMD_OPCODE_GET_BOOT_STAGE] = mailbox;
        return one_value(mailbox, kLowByte, s->boot_stage);
    });
    fw.set_icmd_command(ICMD_OPCODE_THERMAL_PROT_EN, [s](Device &, std::vector<uint8_t> &mailbox) {
        s->requests[ICMD_OPCODE_THERMAL_PROT_EN] = mailbox;
        return one_value(mailbox, kFirstWord, s->thermal_probe);
    });
}

}  // namespace sim

#include "sim/sim_icmd_commands.h"

#include <string.h>

#include <algorithm>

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
    auto &space = bytes_[space_of(addr_type, key)];
    for (size_t i = 0; i < len; i++)
        space[addr + i] = data[i];
}

void HostMemory::read(uint8_t addr_type, uint64_t key, uint64_t addr, uint8_t *data, size_t len) const
{
    memset(data, 0, len);
    auto it = bytes_.find(space_of(addr_type, key));
    if (it == bytes_.end())
        return;
    for (size_t i = 0; i < len; i++) {
        auto b = it->second.find(addr + i);
        if (b != it->second.end())
            data[i] = b->second;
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

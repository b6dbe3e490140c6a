/*
 * Emulates the cr-space gateways that move bytes between a host memory and a run of cr words. A
 * tool takes a semaphore by reading a control word, fills in address, size and data words, and
 * starts the operation by writing the control word. The units intercept only control and status
 * words; the rest are stored as plain registers and fetched back with raw_read when an operation
 * starts. The work is done within the starting write, so the busy bit is only a countdown shown to
 * pollers. The units share one MemGatewayState, kept in an anchor unit where mem_gateway_of finds
 * it.
 */
#include "sim/sim_mem_gateway.h"

#include <string.h>

#include <string>

#include "sim/sim_access_fault.h"
#include "sim/sim_firmware.h"
#include "sim/sim_log.h"
#include "wire/dev_hw_ids.h"

namespace sim
{

namespace
{

constexpr uint32_t SPACE_MEM_GW = 0x1f8;  // where the state's anchor sits
// A read returns this bit when the gateway is already taken; a start on the old gateway must write
// it together with BUSY.
constexpr uint32_t HELD = 0x80000000u;
constexpr uint32_t BUSY = 0x40000000u;

// Owns the state by value. CrGateway and NewAdapterGateways keep references into it, so the anchor
// has to live as long as they do.
class MemGatewayAnchor : public Unit
{
  public:
    const char *name() const override { return "mem_gateway"; }
    MemGatewayState state;
};

// The casts come before the shifts because a uint8_t promotes to int, and a byte of 0x80 or more
// shifted by 24 does not fit in one.
uint32_t be_word(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void put_be_word(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Memory to and from a run of cr words, each word holding four memory bytes big-endian.
bool memory_to_words(Device &dev, HostMemory &mem, uint64_t addr, uint32_t words_at, uint32_t size)
{
    // Rounded up to whole words: a size of 5 gives 8 bytes, and the 3 beyond the size stay zero in
    // the last word.
    std::vector<uint8_t> bytes((size + 3) & ~3u);
    mem.read(0, 0, addr, bytes.data(), size);
    for (uint32_t i = 0; i < bytes.size(); i += 4)
        if (!dev.raw_write(SPACE_CR, words_at + i, be_word(&bytes[i])))
            return false;
    return true;
}

// Collects all the words before it touches the memory, so a failed read leaves the memory as it
// was. The padding of the last word is dropped, as only size bytes are written.
bool words_to_memory(Device &dev, HostMemory &mem, uint64_t addr, uint32_t words_at, uint32_t size)
{
    std::vector<uint8_t> bytes((size + 3) & ~3u);
    for (uint32_t i = 0; i < bytes.size(); i += 4) {
        uint32_t w;
        if (!dev.raw_read(SPACE_CR, words_at + i, w))
            return false;
        put_be_word(&bytes[i], w);
    }
    mem.write(0, 0, addr, bytes.data(), size);
    return true;
}

// High and low are separate cr addresses; words 0x1 and 0x2000 give 0x100002000.
uint64_t read64(Device &dev, uint32_t high, uint32_t low)
{
    uint32_t h = 0, l = 0;
    dev.raw_read(SPACE_CR, high, h);
    dev.raw_read(SPACE_CR, low, l);
    return uint64_t(h) << 32 | l;
}

// A semaphore that a read with bit 31 clear takes, and the busy bit after each start.
struct Semaphore {
    bool held = false;
    uint32_t busy_left = 0;

    // Reads during a simulated foreign hold come first and leave held alone: with
    // foreign_hold_reads at 2, two reads show HELD and the third takes the gateway and returns 0.
    // Once it is held, a read is a status poll and uses up one busy count.
    uint32_t read(MemGatewayState &s)
    {
        if (s.foreign_hold_reads > 0) {
            s.foreign_hold_reads--;
            return HELD;
        }
        if (!held) {
            held = true;
            s.takes++;
            return 0;
        }
        return HELD | status(s);
    }
    // Carries the syndrome in the low 8 bits. With busy_polls at 2, the first two calls after a
    // start show BUSY and the third does not, unless stuck is set.
    uint32_t status(MemGatewayState &s)
    {
        uint32_t v = s.syndrome & 0xff;
        if (s.stuck || busy_left > 0) {
            if (busy_left > 0)
                busy_left--;
            v |= BUSY;
        }
        return v;
    }
    void start(MemGatewayState &s) { busy_left = s.busy_polls; }
};

// The gateway of old adapters and switches.
class CrGateway : public Unit
{
  public:
    CrGateway(MemGatewayState &s) : s_(s) {}
    const char *name() const override { return "mem_gateway_cr"; }

    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override
    {
        if (addr - s_.base != MEM_GW_CTRL)
            return Unit::read(dev, space, addr, value);
        value = sem_.read(s_);
        return true;
    }

    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override
    {
        if (addr - s_.base != MEM_GW_CTRL)
            return Unit::write(dev, space, addr, value);
        // Writing zero releases the semaphore, whoever took it.
        if (value == 0) {
            sem_.held = false;
            return true;
        }
        // Only a value with both bits set starts an operation. Other nonzero values are accepted
        // and change nothing.
        if ((value & (HELD | BUSY)) == (HELD | BUSY)) {
            sem_.start(s_);
            return run(dev, value);
        }
        return true;
    }

  private:
    uint32_t word(Device &dev, uint32_t off)
    {
        uint32_t v = 0;
        dev.raw_read(SPACE_CR, s_.base + off, v);
        return v;
    }

    // Decodes the control word by kind, then runs the operation at once. A switch has a read flag
    // in bit 29, the size in bits 10 to 28 and a physical address: bit 29 with 64 << 10 reads 64
    // bytes. An old adapter has the operation in bits 25 to 29 and takes the size from the upper
    // half of the chunk word, so 0x00400000 there means 64 bytes.
    bool run(Device &dev, uint32_t go)
    {
        uint32_t op, size;
        uint64_t addr;
        if (s_.kind == MemGatewayKind::SWITCH) {
            op = (go >> 29) & 1 ? 1 : 4;
            size = (go >> 10) & 0x7ffff;
            addr = read64(dev, s_.base + MEM_GW_PHYS_HIGH, s_.base + MEM_GW_PHYS_LOW);
        } else {
            op = (go >> 25) & 0x1f;
            size = word(dev, MEM_GW_CHUNK) >> 16;
            // Bit 3 of the command word selects the physical address pair; otherwise the virtual
            // pair is used and shifted by virtual_offset.
            bool physical = (word(dev, MEM_GW_CMD) & 0x8) != 0;
            addr = physical ? read64(dev, s_.base + MEM_GW_PHYS_HIGH, s_.base + MEM_GW_PHYS_LOW)
                            : read64(dev, s_.base + MEM_GW_VIRT_HIGH, s_.base + MEM_GW_VIRT_LOW) +
                                  s_.virtual_offset;
        }
        // The control word follows directly after the 512-byte window, so a longer read would
        // overwrite it and the address words behind it.
        if (size > MEM_GW_WINDOW)
            size = MEM_GW_WINDOW;
        switch (op) {
            case 1:
                // Asked before logging and moving, so a refused access leaves neither a log entry
                // nor changed bytes.
                if (!dev.note_access(AccessKind::MEM))
                    return false;
                unit_log_append(s_.log, MemGatewayOp{'r', addr, size});
                return memory_to_words(dev, *s_.memory, addr, s_.base, size);
            case 4:
                if (!dev.note_access(AccessKind::MEM))
                    return false;
                unit_log_append(s_.log, MemGatewayOp{'w', addr, size});
                return words_to_memory(dev, *s_.memory, addr, s_.base, size);
            case 8:
                if (!dev.note_access(AccessKind::MEM))
                    return false;
                unit_log_append(s_.log, MemGatewayOp{'t', addr, size});
                // A translation moves no data: it leaves the resolved address in the physical
                // address words for the tool to read.
                return dev.raw_write(SPACE_CR, s_.base + MEM_GW_PHYS_HIGH, uint32_t(addr >> 32)) &&
                       dev.raw_write(SPACE_CR, s_.base + MEM_GW_PHYS_LOW, uint32_t(addr));
        }
        // Other operation codes are accepted without effect and are not logged.
        return true;
    }

    MemGatewayState &s_;
    Semaphore sem_;
};

// The request (PXT) and data (TPT) gateways of new adapters.
class NewAdapterGateways : public Unit
{
  public:
    NewAdapterGateways(MemGatewayState &s) : s_(s) {}
    const char *name() const override { return "mem_gateway_pxt_tpt"; }

    bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value) override
    {
        if (addr == PXT_CTRL || addr == TPT_CTRL) {
            value = sem(addr).read(s_);
            return true;
        }
        if (addr == PXT_STATUS || addr == TPT_STATUS) {
            // Each status word sits 4 bytes after its control word. Polling it counts the busy
            // reads down too, but the syndrome is masked off here.
            value = sem(addr - 4).status(s_) & BUSY;
            return true;
        }
        return Unit::read(dev, space, addr, value);
    }

    bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value) override
    {
        if (addr != PXT_CTRL && addr != TPT_CTRL)
            return Unit::write(dev, space, addr, value);
        if (value == 0) {
            sem(addr).held = false;
            // Releasing the data gateway also drops a read that was armed but not yet run by a
            // request.
            if (addr == TPT_CTRL)
                pending_read_ = 0;
            return true;
        }
        sem(addr).start(s_);
        if (addr == PXT_CTRL)
            return pxt_go(dev);
        // The operation is in bits 28 and 29 and the byte count in bits 19 to 27: 0x12000000 is
        // operation 1 with 64 bytes.
        uint32_t op = (value >> 28) & 3;
        uint32_t size = (value >> 19) & 0x1ff;
        // A read takes two starts in this order: this one only records the size, and the next PXT
        // start supplies the address and moves the data.
        if (op == 1) {
            pending_read_ = size;
            return true;
        }
        if (op == 2) {
            // A write needs no PXT start: its physical address comes from TPT words 3 and 4, and
            // its data from word 5 on.
            uint64_t phys = read64(dev, tpt(3), tpt(4));
            if (!dev.note_access(AccessKind::MEM))
                return false;
            unit_log_append(s_.log, MemGatewayOp{'w', phys, size});
            return words_to_memory(dev, *s_.memory, phys, tpt(5), size);
        }
        return true;
    }

  private:
    static uint32_t pxt(uint32_t i) { return PXT_WORDS + 4 * i; }
    static uint32_t tpt(uint32_t i) { return TPT_WORDS + 4 * i; }
    Semaphore &sem(uint32_t ctrl) { return ctrl == PXT_CTRL ? pxt_sem_ : tpt_sem_; }

    // The request's address as the device resolves it: physical, or a virtual one translated.
    uint64_t resolve(Device &dev)
    {
        uint32_t mode = 0, w22 = 0;
        dev.raw_read(SPACE_CR, pxt(18), mode);
        dev.raw_read(SPACE_CR, pxt(22), w22);
        // Mode 1 takes a 31-bit virtual address from word 22, mode 2 a physical one from words 24
        // and 25, and other modes a virtual one from that same pair.
        mode = (mode >> 24) & 3;
        if (mode == 1)
            return (w22 & 0x7fffffffu) + s_.virtual_offset;
        uint64_t addr = read64(dev, pxt(24), pxt(25));
        return mode == 2 ? addr : addr + s_.virtual_offset;
    }

    // Direction 1 in word 19 asks for a translation, answered in PXT words 0, 3, 5 and 6. Any
    // other direction runs the read armed through the TPT gateway, whose size is used instead of
    // word 23.
    bool pxt_go(Device &dev)
    {
        uint32_t dir = 0, size = 0;
        dev.raw_read(SPACE_CR, pxt(19), dir);
        dev.raw_read(SPACE_CR, pxt(23), size);
        uint64_t addr = resolve(dev);
        if (((dir >> 24) & 7) == 1) {
            if (!dev.note_access(AccessKind::MEM))
                return false;
            unit_log_append(s_.log, MemGatewayOp{'t', addr, size});
            return dev.raw_write(SPACE_CR, pxt(0), s_.syndrome & 0xff) &&
                   dev.raw_write(SPACE_CR, pxt(3), size + s_.size_skew) &&
                   dev.raw_write(SPACE_CR, pxt(5), uint32_t(addr >> 32)) &&
                   dev.raw_write(SPACE_CR, pxt(6), uint32_t(addr));
        }
        if (pending_read_ == 0)
            return true;
        uint32_t chunk = pending_read_;
        // Cleared before the access is noted, so that a refused read is disarmed as well and has
        // to be armed again.
        pending_read_ = 0;
        if (!dev.note_access(AccessKind::MEM))
            return false;
        unit_log_append(s_.log, MemGatewayOp{'r', addr, chunk});
        return dev.raw_write(SPACE_CR, tpt(3), s_.syndrome & 0xff) &&
               memory_to_words(dev, *s_.memory, addr, tpt(5), chunk);
    }

    MemGatewayState &s_;
    Semaphore pxt_sem_, tpt_sem_;
    uint32_t pending_read_ = 0;
};

struct GatewayPlace {
    uint16_t hw_id;
    MemGatewayKind kind;
    uint32_t base;
};

// New adapters have base 0 because their gateways sit at the fixed PXT and TPT addresses. A model
// without a row here gets no gateway.
const GatewayPlace kPlaces[] = {
    {HW_ID_HALVOR2, MemGatewayKind::OLD_ADAPTER, MEM_GW_OLD_ADAPTER_BASE},
    {HW_ID_HALVOR3, MemGatewayKind::OLD_ADAPTER, MEM_GW_OLD_ADAPTER_BASE},
    {HW_ID_HALVOR3PLUS, MemGatewayKind::OLD_ADAPTER, MEM_GW_OLD_ADAPTER_BASE},
    {HW_ID_PELLAM, MemGatewayKind::SWITCH, 0x40800},
    {HW_ID_GORLAND, MemGatewayKind::SWITCH, 0xa1000},
    {HW_ID_MARLOW, MemGatewayKind::SWITCH, 0xa1000},
    {HW_ID_GORLAND2, MemGatewayKind::SWITCH, 0xa1000},
    {HW_ID_DRAVON, MemGatewayKind::SWITCH, 0xa3c00},
    {HW_ID_MARLOW2, MemGatewayKind::SWITCH, 0xa3c00},
    {HW_ID_MARLOW3, MemGatewayKind::SWITCH, 0xa3c00},
    {HW_ID_ORVIK, MemGatewayKind::NEW_ADAPTER, 0},
    {HW_ID_HALVOR4, MemGatewayKind::NEW_ADAPTER, 0},
    {HW_ID_HALVOR4LE, MemGatewayKind::NEW_ADAPTER, 0},
    {HW_ID_HALVOR5, MemGatewayKind::NEW_ADAPTER, 0},
    {HW_ID_HALVOR6, MemGatewayKind::NEW_ADAPTER, 0},
    {HW_ID_HALVOR6VE, MemGatewayKind::NEW_ADAPTER, 0},
    {HW_ID_HALVOR6LE, MemGatewayKind::NEW_ADAPTER, 0},
    {HW_ID_HALVOR7, MemGatewayKind::NEW_ADAPTER, 0},
    {HW_ID_SEVRIN, MemGatewayKind::NEW_ADAPTER, 0},
    {HW_ID_SEVRIN2, MemGatewayKind::NEW_ADAPTER, 0},
};

}  // namespace

MemGatewayState *mem_gateway_of(Device &dev)
{
    auto *anchor = dynamic_cast<MemGatewayAnchor *>(dev.unit_at(SPACE_MEM_GW, 0));
    return anchor ? &anchor->state : nullptr;
}

void attach_mem_gateways(Device &dev, const DeviceSpec &spec)
{
    if (!spec.model)
        return;
    const GatewayPlace *place = nullptr;
    for (const GatewayPlace &p : kPlaces)
        if (p.hw_id == spec.model->hw_id)
            place = &p;
    if (!place)
        return;
    auto anchor = std::make_shared<MemGatewayAnchor>();
    MemGatewayState &s = anchor->state;
    s.kind = place->kind;
    s.base = place->base;
    // Adapters with ICMD reach the same memory through their host-memory commands.
    if (Firmware *fw = firmware_of(dev))
        s.memory = &fw->commands().host_memory;
    dev.attach(SPACE_MEM_GW, 0, 4, anchor);
    if (s.kind == MemGatewayKind::NEW_ADAPTER) {
        // One unit serves both ranges because a read armed through TPT_CTRL is finished by a write
        // to PXT_CTRL. The ranges run from the control word to the last data word: 24 + 4 * 26 =
        // 128 bytes for PXT and 236 + 4 * 69 = 512 for TPT.
        auto unit = std::make_shared<NewAdapterGateways>(s);
        dev.attach(SPACE_CR, PXT_CTRL, PXT_WORDS + 4 * PXT_WORD_COUNT - PXT_CTRL, unit);
        dev.attach(SPACE_CR, TPT_CTRL, TPT_WORDS + 4 * TPT_WORD_COUNT - TPT_CTRL, unit);
    } else {
        dev.attach(SPACE_CR, s.base, MEM_GW_SIZE, std::make_shared<CrGateway>(s));
    }
}

}  // namespace sim

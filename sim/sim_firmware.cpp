/*
 * Puts the simulated firmware's command interfaces on a device and runs the commands that reach
 * them. attach_firmware_units derives a layout from the hardware id, attaches an anchor that holds
 * the shared Firmware, then adds the control, mailbox and semaphore units the layout calls for.
 * Those units come back through run_icmd and run_hcr, which look for an injected fault first and
 * for a handler after it. Faults, handlers and logs live in the Firmware object, while semaphores,
 * go bits and the not-ready bit are changed through raw accesses to the device.
 */
#include "sim/sim_firmware.h"

#include "sim/sim_icmd.h"
#include "sim/sim_log.h"
#include "sim/sim_semaphore.h"
#include "sim/sim_tools_hcr.h"
#include "wire/dev_hw_ids.h"

namespace sim
{

namespace
{

// Never reached by a front end: where a device keeps the handle on its firmware.
constexpr uint32_t SPACE_FIRMWARE = 0x1f0;

constexpr uint8_t kIcmdInvalidOpcode = 1;
constexpr uint8_t kHcrOperationNotSupported = 2;
constexpr uint8_t kHcrBadParameter = 4;
constexpr uint32_t kHcrMailboxDwords = HCR_MAILBOX_SIZE / 4;

// Keeps the Firmware alive as a unit of the device, which lets firmware_of find it by address and
// lets the lambdas below hold raw pointers to it.
class FirmwareAnchor : public Unit
{
  public:
    explicit FirmwareAnchor(std::shared_ptr<Firmware> fw) : fw(std::move(fw)) {}
    const char *name() const override { return "firmware"; }
    std::shared_ptr<Firmware> fw;
};

// Where the ICMD of each family sits in cr-space.
struct IcmdFamily {
    std::vector<uint16_t> hw_ids;
    uint32_t sem_addr, ptr_addr, not_ready_addr, not_ready_bit;
};

// After the ids, a row gives the semaphore address, the pointer word address, then the address and
// bit number of the not-ready flag. An id listed twice would take the values of the later row.
const IcmdFamily kIcmdFamilies[] = {
    {{HW_ID_ORVIK}, 0xe27f8, 0x0, 0xb0004, 31},
    {{HW_ID_HALVOR4, HW_ID_HALVOR4LE}, 0xe250c, 0x0, 0xb0004, 31},
    {{HW_ID_HALVOR5, HW_ID_SEVRIN}, 0xe74e0, 0x0, 0xb5e04, 31},
    {{HW_ID_HALVOR6, HW_ID_HALVOR6VE, HW_ID_SEVRIN2, HW_ID_HALVOR6LE, HW_ID_HALVOR7},
     0xe74e0,
     0x0,
     0xb5f04,
     31},
    {{HW_ID_GORLAND, HW_ID_MARLOW, HW_ID_GORLAND2}, 0xa24f8, 0x80000, 0x80010, 0},
    {{HW_ID_DRAVON, HW_ID_MARLOW2, HW_ID_MARLOW3}, 0xa68f8, 0x100000, 0x100010, 0},
};

// An id that matches nothing keeps both icmd and tools_hcr false, and attach_firmware_units then
// attaches nothing.
FirmwareLayout layout_of(const DeviceSpec &spec)
{
    FirmwareLayout l;
    uint16_t id = spec.id.hw_id;
    if (id == HW_ID_HALVOR3 || id == HW_ID_HALVOR3PLUS)
        l.tools_hcr = true;
    for (const IcmdFamily &f : kIcmdFamilies)
        for (uint16_t member : f.hw_ids)
            if (member == id) {
                l.icmd = true;
                l.icmd_vsec = spec.vsec;
                l.icmd_sem_addr = f.sem_addr;
                l.icmd_ptr_addr = f.ptr_addr;
                l.not_ready_addr = f.not_ready_addr;
                l.not_ready_bit = f.not_ready_bit;
            }
    return l;
}

void attach_icmd(Device &dev, const std::shared_ptr<Firmware> &fw)
{
    const FirmwareLayout &l = fw->layout();
    Firmware *raw = fw.get();
    // The version sits in the top byte above the mailbox address: version 1 gives 1 << 24 |
    // 0x3f000 = 0x0103f000. The word comes from a function so that it follows later changes to
    // icmd_version.
    dev.attach(SPACE_CR, l.icmd_ptr_addr, 4,
               std::make_shared<ReadOnlyWord>([raw] { return raw->icmd_version << 24 | ICMD_MAILBOX_CR; }));
    dev.attach(SPACE_CR, ICMD_CTRL_CR, 4, std::make_shared<IcmdControl>(fw, false));
    dev.attach(SPACE_CR, l.icmd_sem_addr, 4, std::make_shared<ReadTakeSemaphore>(fw));
    if (!l.icmd_vsec)
        return;
    dev.attach(SPACE_ICMD, ICMD_CTRL_VSEC, 4, std::make_shared<IcmdControl>(fw, true));
    dev.attach(SPACE_ICMD, ICMD_SIZE_VSEC, 4,
               std::make_shared<ReadOnlyWord>([raw] { return raw->vsec_mailbox_size; }));
    dev.attach(SPACE_SEMAPHORE, ICMD_SEM_VSEC, 4, std::make_shared<TicketSemaphore>(fw));
}

void attach_tools_hcr(Device &dev, const std::shared_ptr<Firmware> &fw)
{
    dev.attach(SPACE_CR, HCR_CTRL, 4, std::make_shared<ToolsHcrControl>(fw));
    dev.attach(SPACE_CR, HCR_MAILBOX, HCR_MAILBOX_SIZE, std::make_shared<ToolsHcrMailbox>(fw));
    dev.attach(SPACE_CR, HCR_SEMAPHORE, 4, std::make_shared<ReadTakeSemaphore>(fw));
}

// MGIR answers from its image, with the device's manufacturing base MAC in the hardware part: bits
// 144..159 of the register hold its upper 16 bits, bits 160..191 the lower 32, most significant first.
void answer_base_mac(Firmware &fw, uint64_t mac)
{
    constexpr uint16_t kMgir = 0x9020;
    constexpr size_t kMacByte = 18;
    // The handler is stored inside the Firmware's own register engine, so capturing a shared_ptr
    // here would make a cycle that never frees it.
    Firmware *raw = &fw;
    fw.registers().set_handler(kMgir, [raw, mac](Device &d, uint8_t method, uint8_t *data, size_t len) {
        uint8_t status = raw->registers().answer_from_image(d, kMgir, method, data, len);
        // Bit 144 is byte 18. For MAC 0x001122334455 the shift runs from 40 down to 0, placing
        // 0x00 at byte 18 and 0x55 at byte 23. A set or a failed answer is left as it is, and a
        // short buffer receives only the bytes that fit.
        for (size_t i = 0; status == 0 && method == REG_ACCESS_METHOD_GET && i < 6 && kMacByte + i < len; i++)
            data[kMacByte + i] = uint8_t(mac >> (40 - 8 * i));
        return status;
    });
}

// Keeps the other bits of the word. A failed read ends the expression before the write, so an
// unread word is not used.
bool set_bits(Device &dev, uint32_t space, uint32_t addr, uint32_t mask, bool on)
{
    uint32_t word;
    return dev.raw_read(space, addr, word) && dev.raw_write(space, addr, on ? word | mask : word & ~mask);
}

}  // namespace

Firmware::Firmware(const FirmwareLayout &layout) : layout_(layout)
{
    // Capturing this is sound because a Firmware can be neither copied nor moved and owns the
    // table that holds the handler.
    set_icmd_command(ICMD_OPCODE_REG_ACCESS, [this](Device &dev, std::vector<uint8_t> &mailbox) {
        registers_.serve(dev, mailbox.data(), mailbox.size());
        return uint8_t(0);
    });
    install_icmd_commands(*this, commands_);
}

void Firmware::clear_faults()
{
    icmd_faults_.clear();
    hcr_faults_.clear();
    semaphore_read_faults = 0;
}

void Firmware::clear_logs()
{
    icmd_log_.clear();
    hcr_log_.clear();
    registers_.clear_accesses();
}

// An entry for the opcode itself wins over ANY_OPCODE, even when its status is 0, so a default
// CommandFault exempts one opcode from a general fault. ANY_OPCODE is 0x10000, one above the
// largest 16-bit opcode, which is why these maps have 32-bit keys.
CommandFault Firmware::fault_of(const std::map<uint32_t, CommandFault> &faults, uint16_t opcode) const
{
    auto it = faults.find(opcode);
    if (it == faults.end())
        it = faults.find(ANY_OPCODE);
    return it == faults.end() ? CommandFault() : it->second;
}

uint8_t Firmware::run_icmd(Device &dev, uint16_t opcode, std::vector<uint8_t> &mailbox, CommandFault &fault)
{
    // Logged ahead of the fault and the lookup, so refused and unknown opcodes appear in the log
    // too.
    unit_log_append(icmd_log_, opcode);
    // The caller receives the fault even when its status is 0: busy_polls or stuck can then apply
    // to a command that still runs.
    fault = fault_of(icmd_faults_, opcode);
    if (fault.status)
        return fault.status;
    auto it = icmd_commands_.find(opcode);
    return it == icmd_commands_.end() ? kIcmdInvalidOpcode : it->second(dev, mailbox);
}

uint8_t Firmware::run_hcr_builtin(Device &dev, HcrCall &call, bool &known)
{
    known = true;
    uint32_t d = call.modifier;
    switch (call.opcode) {
        case HCR_OPCODE_MAILBOX_WRITE8:
            if (d + 1 >= kHcrMailboxDwords)
                return kHcrBadParameter;
            // The modifier counts dwords and the low word goes first: modifier 2 puts in_l at
            // mailbox byte 8 and in_h at byte 12.
            dev.raw_write(SPACE_CR, HCR_MAILBOX + 4 * d, call.in_l);
            dev.raw_write(SPACE_CR, HCR_MAILBOX + 4 * (d + 1), call.in_h);
            return 0;
        case HCR_OPCODE_MAILBOX_READ8:
            if (d + 1 >= kHcrMailboxDwords)
                return kHcrBadParameter;
            dev.raw_read(SPACE_CR, HCR_MAILBOX + 4 * d, call.out_l);
            dev.raw_read(SPACE_CR, HCR_MAILBOX + 4 * (d + 1), call.out_h);
            return 0;
        case HCR_OPCODE_REG_ACCESS: {
            std::vector<uint8_t> frame = read_mailbox(dev, SPACE_CR, HCR_MAILBOX, HCR_MAILBOX_SIZE);
            registers_.serve(dev, frame.data(), frame.size());
            write_mailbox(dev, SPACE_CR, HCR_MAILBOX, frame);
            return 0;
        }
        default:
            known = false;
            return 0;
    }
}

uint8_t Firmware::run_hcr(Device &dev, HcrCall &call, CommandFault &fault)
{
    fault = fault_of(hcr_faults_, call.opcode);
    uint8_t status = fault.status;
    if (!status) {
        bool known;
        // Built-in opcodes come ahead of the table, so a handler set for one of them is not
        // reached. The status returned with known false is replaced here.
        status = run_hcr_builtin(dev, call, known);
        if (!known) {
            auto it = hcr_commands_.find(call.opcode);
            status = it == hcr_commands_.end() ? kHcrOperationNotSupported : it->second(dev, call);
        }
    }
    // Logged last, unlike in run_icmd, so that the entry also holds the output words the command
    // left in the call.
    unit_log_append(hcr_log_, call);
    return status;
}

bool Firmware::hold_semaphore(Device &dev, SemaphoreKind kind, uint32_t holder)
{
    switch (kind) {
        case SemaphoreKind::ICMD:
            return layout_.icmd && dev.raw_write(SPACE_CR, layout_.icmd_sem_addr, holder);
        case SemaphoreKind::ICMD_VSEC:
            return layout_.icmd_vsec && dev.raw_write(SPACE_SEMAPHORE, ICMD_SEM_VSEC, holder);
        case SemaphoreKind::TOOLS_HCR:
            return layout_.tools_hcr && dev.raw_write(SPACE_CR, HCR_SEMAPHORE, holder);
    }
    return false;
}

uint32_t Firmware::semaphore(Device &dev, SemaphoreKind kind)
{
    uint32_t value = 0;
    switch (kind) {
        case SemaphoreKind::ICMD:
            dev.raw_read(SPACE_CR, layout_.icmd_sem_addr, value);
            break;
        case SemaphoreKind::ICMD_VSEC:
            dev.raw_read(SPACE_SEMAPHORE, ICMD_SEM_VSEC, value);
            break;
        case SemaphoreKind::TOOLS_HCR:
            dev.raw_read(SPACE_CR, HCR_SEMAPHORE, value);
            break;
    }
    return value;
}

bool Firmware::set_not_ready(Device &dev, bool not_ready)
{
    return layout_.icmd &&
           set_bits(dev, SPACE_CR, layout_.not_ready_addr, 1u << layout_.not_ready_bit, not_ready);
}

// set_bits stands left of && so that a failure on one interface does not keep the others from
// being raised.
bool Firmware::raise_go_bit(Device &dev)
{
    bool ok = true;
    if (layout_.icmd)
        ok = set_bits(dev, SPACE_CR, ICMD_CTRL_CR, 1, true) && ok;
    if (layout_.icmd_vsec)
        ok = set_bits(dev, SPACE_ICMD, ICMD_CTRL_VSEC, 1, true) && ok;
    if (layout_.tools_hcr)
        ok = set_bits(dev, SPACE_CR, HCR_CTRL, 0x800000, true) && ok;
    return ok;
}

// The pointer is borrowed from the anchor; callers must not delete it or keep it beyond the
// device.
Firmware *firmware_of(Device &dev)
{
    auto *anchor = dynamic_cast<FirmwareAnchor *>(dev.unit_at(SPACE_FIRMWARE, 0));
    return anchor ? anchor->fw.get() : nullptr;
}

void attach_firmware_units(Device &dev, const DeviceSpec &spec)
{
    FirmwareLayout layout = layout_of(spec);
    if (!layout.icmd && !layout.tools_hcr)
        return;
    auto fw = std::make_shared<Firmware>(layout);
    dev.attach(SPACE_FIRMWARE, 0, 4, std::make_shared<FirmwareAnchor>(fw));
    if (layout.icmd)
        attach_icmd(dev, fw);
    if (layout.tools_hcr)
        attach_tools_hcr(dev, fw);
    if (spec.base_mac != 0)
        answer_base_mac(*fw, spec.base_mac);
}

}  // namespace sim

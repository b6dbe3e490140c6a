/*
 * Models a function's 256-byte configuration space as words in the device's raw store, with
 * gateway registers that reach the device's own spaces. Set-up lines are parsed into specs, and a
 * PciConfigSpace built from one serves positioned reads and writes. Each call takes the device
 * lock, seeds the space if its marker is missing and clamps the length. Only an aligned four-byte
 * access then reaches read_word or write_word, where registers act; other sizes just move stored
 * bytes. Tickets, pending data and register values live in the store, not in members, so the lock
 * covers a whole register action.
 */
#include "sim/sim_pci_config.h"

#include <errno.h>
#include <string.h>

#include <sstream>

namespace sim
{

namespace
{

// Vendor-specific capability registers, from the capability's start.
constexpr uint32_t kDomain = 0x04, kCounter = 0x08, kSemaphore = 0x0c, kAddress = 0x10, kData = 0x14;
// On an address write a set bit asks for a write and a clear one for a read. Completion flips it,
// which is what a requester polls for.
constexpr uint32_t kFlag = 0x80000000u;
constexpr uint32_t kStatusBits = 0xe0000000u;
// Device state outside the 256 bytes the function shows: ticket counter, last ticket handed
// out, a data word waiting for its address (data-first gateway), and the seeded marker.
constexpr uint32_t kTicketCounter = 0x1000, kLastTicket = 0x1004, kDataPending = 0x1008, kSeeded = 0x100c;
constexpr uint32_t kSeedMark = 0x5eedc0f9;

// "1@64,16@96" gives the pairs (1, 64) and (16, 96). An item without '@' or with a number above
// 0xff rejects the list, and so does an empty list.
bool parse_caps(const std::string &text, PciConfigSpec &s)
{
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        size_t at = item.find('@');
        uint64_t id, off;
        if (at == std::string::npos || !parse_number(item.substr(0, at), 0xff, id) ||
            !parse_number(item.substr(at + 1), 0xff, off))
            return false;
        s.caps.emplace_back(uint8_t(id), uint8_t(off));
    }
    return !s.caps.empty();
}

bool parse_one(const Directive &d, const Config &cfg, PciConfigSpec &s, std::string &err)
{
    const auto &w = d.words;
    bool found = false;
    // A line without a label runs no iteration and ends in the error below. The search goes on
    // after a match, so the last device with that label is taken.
    for (size_t i = 0; w.size() >= 2 && i < cfg.devices.size(); i++)
        if (cfg.devices[i].label == w[1]) {
            s.device = i;
            found = true;
        }
    if (!found) {
        err = "pci_config needs the label of a device line";
        return false;
    }
    bool custom_caps = false;
    for (size_t i = 2; i < w.size(); i++) {
        size_t eq = w[i].find('=');
        std::string key = w[i].substr(0, eq), val = eq == std::string::npos ? "" : w[i].substr(eq + 1);
        uint64_t v = 0;
        // Numeric keys parse inside their own condition, so a bad number falls through the later
        // tests to the final else and is refused like an unknown key.
        bool ok = true;
        if (key == "caps") {
            ok = parse_caps(val, s);
            custom_caps = true;
        } else if (key == "gateway") {
            ok = val == "addr_first" || val == "data_first";
            s.data_first = val == "data_first";
        } else if (key == "fn" && (ok = parse_number(val, 7, v))) {
            s.function = uint8_t(v);
        } else if (key == "cap_ptr" && (ok = parse_number(val, 0xff, v))) {
            s.cap_ptr = int(v);
        } else if (key == "last_next" && (ok = parse_number(val, 0xff, v))) {
            s.last_next = uint8_t(v);
        } else if (key == "spaces" && (ok = parse_number(val, 0xffff, v))) {
            s.spaces = uint32_t(v);
        } else if (key == "sem_held" && (ok = parse_number(val, 0xffffffff, v))) {
            s.sem_held = uint32_t(v);
        } else if (key == "flag_stuck" && (ok = parse_number(val, 1, v))) {
            s.flag_stuck = v != 0;
        } else if (key == "stuck_addr" && (ok = parse_number(val, 0x3fffffff, v))) {
            s.stuck_addr = int64_t(v);
        } else {
            ok = false;
        }
        if (!ok) {
            err = "bad pci_config setting " + w[i];
            return false;
        }
    }
    // Filled in after the loop because caps= may stand anywhere on the line.
    if (!custom_caps) {
        s.caps = {{1, 0x40}, {0x10, 0x60}};
        const DeviceSpec &dev = cfg.devices[s.device];
        if (dev.vsec)
            s.caps.emplace_back(uint8_t(VSEC_CAP_ID), uint8_t(0xc0));
    }
    return true;
}

}  // namespace

// Stops at the first bad line; the specs of the lines before it are then still in out.
bool parse_pci_configs(const Config &cfg, std::vector<PciConfigSpec> &out, std::string &err)
{
    out.clear();
    for (const Directive &d : cfg.directives) {
        if (d.words.empty() || d.words[0] != "pci_config")
            continue;
        PciConfigSpec s;
        if (!parse_one(d, cfg, s, err)) {
            err = "line " + std::to_string(d.line) + ": " + err;
            return false;
        }
        out.push_back(s);
    }
    return true;
}

PciConfigSpace::PciConfigSpace(Device &dev, const DeviceSpec &dspec, const PciConfigSpec &spec)
    : dev_(dev), dspec_(dspec), spec_(spec)
{
    // The first vendor-specific entry wins. Offset 0 means there is none, so every vsec_ test
    // below is skipped for such a function.
    for (auto &c : spec_.caps)
        if (c.first == VSEC_CAP_ID && !vsec_)
            vsec_ = c.second;
}

// The space number includes the function, so fn=2 keeps its words in space 0x112, apart from those
// of other functions.
bool PciConfigSpace::load(uint32_t off, uint32_t &v)
{
    return dev_.raw_read(space(), off, v);
}

bool PciConfigSpace::store(uint32_t off, uint32_t v)
{
    return dev_.raw_write(space(), off, v);
}

// The header and the chain are laid down once per state directory, as the function powers up.
bool PciConfigSpace::seed()
{
    uint32_t mark = 0;
    if (!load(kSeeded, mark))
        return false;
    if (mark == kSeedMark)
        return true;
    uint8_t cfg[PCICFG_SIZE] = {};
    auto put32 = [&cfg](uint32_t off, uint32_t v) {
        for (int i = 0; i < 4; i++)
            cfg[off + uint32_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(0x00, dspec_.vendor_id | uint32_t(dspec_.pci_id) << 16);
    put32(0x04, 0x00100000u | 0x0006u);             // capability list present; memory and bus master on
    put32(0x08, 0x02000000u | dspec_.id.revision);  // an Ethernet controller
    put32(0x2c, dspec_.subsys_vendor_id | uint32_t(dspec_.subsys_id) << 16);
    cfg[PCICFG_CAP_PTR] = uint8_t(spec_.cap_ptr >= 0   ? spec_.cap_ptr
                                  : spec_.caps.empty() ? 0
                                                       : spec_.caps[0].second);
    // Each capability puts its id at its offset and the next one's offset in the byte after. With
    // the default chain and the vendor-specific entry, 0x41 holds 0x60, 0x61 holds 0xc0 and 0xc1
    // holds last_next.
    for (size_t i = 0; i < spec_.caps.size(); i++) {
        uint8_t off = spec_.caps[i].second;
        cfg[off] = spec_.caps[i].first;
        // A capability at 0xff has no room for a next byte inside the array.
        if (off < PCICFG_SIZE - 1)
            cfg[off + 1] = i + 1 < spec_.caps.size() ? spec_.caps[i + 1].second : spec_.last_next;
    }
    for (uint32_t off = 0; off < PCICFG_SIZE; off += 4) {
        uint32_t v;
        memcpy(&v, cfg + off, 4);
        if (!store(off, v))
            return false;
    }
    // Has to follow the loop above, which stores the zeroed image over this register too.
    if (vsec_ && !store(vsec_ + kSemaphore, spec_.sem_held))
        return false;
    // The marker goes last: if an earlier store fails, the next access finds no marker and seeds
    // everything again.
    return store(kTicketCounter, 0) && store(kDataPending, 0) && store(kSeeded, kSeedMark);
}

// False means the store failed. A gateway target that cannot be read still succeeds, with all ones
// as the data.
bool PciConfigSpace::read_word(uint32_t off, uint32_t &v)
{
    if (vsec_ && off == vsec_ + kCounter) {
        // Tickets are never 0, the value of a free semaphore.
        if (!load(kTicketCounter, v))
            return false;
        // 0xffffffff wraps to 0 and is handed out as 1.
        v = v + 1 == 0 ? 1 : v + 1;
        return store(kTicketCounter, v) && store(kLastTicket, v);
    }
    if (off == PCICFG_GW_ADDR && spec_.data_first) {
        v = PCICFG_GW_DATA_FIRST_MARK;
        return true;
    }
    // In the address-first gateway, reading the data register performs the cr-space read at the
    // address stored earlier, anew each time.
    if (off == PCICFG_GW_DATA && !spec_.data_first) {
        uint32_t addr;
        if (!load(PCICFG_GW_ADDR, addr))
            return false;
        if (!dev_.read(SPACE_CR, addr & ~3u, v))
            v = 0xffffffff;
        return true;
    }
    return load(off, v);
}

// Writes that have no effect, to the header or to a held semaphore, also return true; false is
// left for a store failure.
bool PciConfigSpace::write_word(uint32_t off, uint32_t v)
{
    if (off < 0x40)
        return true;  // the header is read-only here
    if (vsec_ && off == vsec_ + kDomain) {
        uint32_t space = v & 0xffff;
        // The range test comes first because shifting a 32-bit mask by 32 or more is undefined.
        // The default mask is 0x40e: space 2 finds bit 2 set and is accepted, so writing 2 stores
        // 0x20000002, while space 4 stores a plain 4.
        bool accepted = space < 32 && (spec_.spaces >> space) & 1;
        return store(off, (v & ~kStatusBits) | (accepted ? 1u << 29 : 0));
    }
    if (vsec_ && off == vsec_ + kSemaphore) {
        uint32_t cur, last;
        if (!load(off, cur) || !load(kLastTicket, last))
            return false;
        // Writing 0 releases the semaphore whoever holds it. A ticket takes it only when it is
        // free and the ticket is the latest one issued: after tickets 5 and 6 are read, writing 5
        // is ignored and writing 6 succeeds. The caller learns the outcome only by reading the
        // word back.
        if (v == 0 || (cur == 0 && v == last))
            return store(off, v);
        return true;
    }
    if (vsec_ && off == vsec_ + kAddress) {
        // The address write starts the request, so the domain, and the data for a write, must
        // already be in their registers.
        uint32_t domain, data;
        if (!load(vsec_ + kDomain, domain) || !load(vsec_ + kData, data))
            return false;
        uint32_t space = domain & 0xffff, addr = v & 0x3fffffff;
        bool accepted = space < 32 && (spec_.spaces >> space) & 1;
        // Storing the word unchanged leaves the flag as the requester wrote it, so its polling
        // never sees completion. The default stuck_addr of -1 matches no 30-bit address.
        if (!accepted || spec_.flag_stuck || int64_t(addr) == spec_.stuck_addr)
            return store(off, v);
        if (v & kFlag) {
            dev_.write(space, addr & ~3u, data);
            return store(off, v & ~kFlag);
        }
        if (!dev_.read(space, addr & ~3u, data))
            data = 0xffffffff;
        // A read of 0x1000 ends with 0x80001000 in the address register; a write starts with that
        // value and ends with 0x1000.
        return store(vsec_ + kData, data) && store(off, v | kFlag);
    }
    if (off == PCICFG_GW_ADDR && spec_.data_first) {
        uint32_t pending, data;
        if (!load(kDataPending, pending) || !load(PCICFG_GW_DATA, data))
            return false;
        // Bit 0 of the address selects a read, whose result goes to the data register. With the
        // bit clear, the waiting data word is written to the address.
        if (v & 1) {
            if (!dev_.read(SPACE_CR, v & ~3u, data))
                data = 0xffffffff;
            return store(PCICFG_GW_DATA, data) && store(off, v);
        }
        if (pending)
            dev_.write(SPACE_CR, v & ~3u, data);
        // Clearing the pending mark keeps a second address write from repeating the same data
        // write.
        return store(kDataPending, 0) && store(off, v);
    }
    if (off == PCICFG_GW_DATA) {
        // Data-first only parks the word until an address arrives; address-first, below, writes it
        // to the device at once.
        if (spec_.data_first)
            return store(off, v) && store(kDataPending, 1);
        uint32_t addr;
        if (!load(PCICFG_GW_ADDR, addr))
            return false;
        dev_.write(SPACE_CR, addr & ~3u, v);
        return store(off, v);
    }
    return store(off, v);
}

ssize_t PciConfigSpace::read(uint32_t offset, void *buf, size_t bytes)
{
    Device::Lock guard(dev_);
    if (!guard.held() || !seed()) {
        errno = EIO;
        return -1;
    }
    if (offset >= PCICFG_SIZE)
        return 0;
    // The offset is already below the size, so the subtraction cannot wrap. Eight bytes asked for
    // at 0xfc become four, which then count as a word access.
    if (bytes > PCICFG_SIZE - offset)
        bytes = PCICFG_SIZE - offset;
    auto *out = static_cast<uint8_t *>(buf);
    if (bytes == 4 && offset % 4 == 0) {
        uint32_t v;
        if (!read_word(offset, v)) {
            errno = EIO;
            return -1;
        }
        memcpy(out, &v, 4);
        return 4;
    }
    // Works from stored words alone, so dumping the whole space neither issues a ticket nor
    // triggers a gateway read. Four bytes at 0x41 come from bytes 1 to 3 of word 0x40 and byte 0
    // of word 0x44.
    for (size_t i = 0; i < bytes;) {
        uint32_t at = offset + uint32_t(i), v;
        if (!load(at & ~3u, v)) {
            errno = EIO;
            return -1;
        }
        for (uint32_t b = at % 4; b < 4 && i < bytes; b++)
            out[i++] = uint8_t(v >> (8 * b));
    }
    return ssize_t(bytes);
}

ssize_t PciConfigSpace::write(uint32_t offset, const void *buf, size_t bytes)
{
    Device::Lock guard(dev_);
    if (!guard.held() || !seed()) {
        errno = EIO;
        return -1;
    }
    if (offset >= PCICFG_SIZE)
        return 0;
    if (bytes > PCICFG_SIZE - offset)
        bytes = PCICFG_SIZE - offset;
    const auto *in = static_cast<const uint8_t *>(buf);
    if (bytes == 4 && offset % 4 == 0) {
        uint32_t v;
        memcpy(&v, in, 4);
        if (!write_word(offset, v)) {
            errno = EIO;
            return -1;
        }
        return 4;
    }
    // Narrower writes land in the store without reaching a gateway register's action.
    for (size_t i = 0; i < bytes;) {
        uint32_t at = offset + uint32_t(i), v;
        if (!load(at & ~3u, v)) {
            errno = EIO;
            return -1;
        }
        // Replaces only the bytes the caller supplied and keeps the rest of the word. Header words
        // are dropped below but still count as moved.
        for (uint32_t b = at % 4; b < 4 && i < bytes; b++)
            v = (v & ~(0xffu << (8 * b))) | uint32_t(in[i++]) << (8 * b);
        if (at >= 0x40 && !store(at & ~3u, v)) {
            errno = EIO;
            return -1;
        }
    }
    return ssize_t(bytes);
}

}  // namespace sim

/*
 * Serves the fourth-generation TLV registers and two tools HCR queries, and reads the
 * configuration lines that prepare their answers and faults. The lines fill a FourthGenSetup;
 * attach_fourth_gen gives it to a FourthGenConfig and registers handlers with the device's
 * Firmware, so the firmware units must be attached before. TLVs are kept on the device as one text
 * blob, which a change decodes, edits and saves whole under the device lock. Until a blob exists,
 * the seeded TLVs of the setup stand in for it. Injected faults are tried before the stored TLVs
 * are read or changed.
 */
#include "sim/sim_fourth_gen.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "sim/sim_command_word.h"
#include "sim/sim_config.h"
#include "sim/sim_directives.h"
#include "sim/sim_firmware.h"
#include "sim/sim_wire.h"
#include "wire/reg_access_defs.h"

namespace sim
{

namespace
{

// Never reached by a front end: where a device keeps the handle on this unit.
constexpr uint32_t SPACE_FOURTH_GEN = 0x1f2;
const char kBlob[] = "fg-nv-store";

constexpr uint8_t kHcrBadParameter = 4;

// MNVA and MNVIA: the fourth-generation TLV header (8 bytes), then up to 128 data bytes.
constexpr size_t kHdrBytes = 8;
// Each pair is the first bit and the width. The length field counts dwords, so serve_register
// multiplies it by 4.
constexpr WireField kHdrType{16, 16}, kHdrLength{2, 12}, kHdrTypeMod{40, 8};

// The field is a place in the answer mailbox, as first bit and width. The width also bounds what
// fg_default accepts: {56, 8} for num_vfs covers bits 56 to 63 and allows at most 255.
struct AnswerField {
    const char *name;
    WireField field;
};

// The command 115 answers, from their tables.
const AnswerField kGlobalFields[] = {
    {"nv_steer_force_vlan_supported", {15, 1}},
    {"nv_cq_timestamp_supported", {14, 1}},
    {"fw_default_config_payload_version", {0, 8}},
    {"num_vfs", {56, 8}},
    {"uar_bar_size", {52, 4}},
    {"max_uar_bar_size", {48, 4}},
    {"boot_ip_ver", {42, 1}},
    {"default_steer_force_vlan", {35, 1}},
    {"default_cq_timestamp", {34, 1}},
    {"sriov_en", {32, 1}},
};

const AnswerField kPortFields[] = {
    {"nv_config_vpi_force_mode", {14, 1}},
    {"nv_config_vpi", {13, 1}},
    {"nv_config_wol", {12, 1}},
    {"fw_default_config_payload_version", {0, 8}},
    {"default_boot_vlan", {52, 12}},
    {"default_boot_protocol", {44, 4}},
    {"default_boot_retry_cnt", {40, 4}},
    {"default_network_link_type", {37, 2}},
    {"default_en_wol_magic", {36, 1}},
    {"default_boot_vlan_en", {35, 1}},
    {"default_boot_option_rom_en", {34, 1}},
    {"default_boot_pkey", {80, 16}},
    {"boot_ip_ver", {70, 2}},
    {"nv_config_infiniband_boot_settings", {67, 1}},
    {"default_vpi_force_mode", {118, 1}},
    {"default_vpi_xfi_mode", {116, 2}},
    {"default_vpi_phy_type", {114, 2}},
};

// The caller must say which answer it means, as some names are in both tables: boot_ip_ver is one
// bit at 42 in the global answer and two bits at 70 in a port's.
const AnswerField *find_field(const std::string &name, bool global)
{
    if (global) {
        for (const AnswerField &f : kGlobalFields)
            if (name == f.name)
                return &f;
    } else {
        for (const AnswerField &f : kPortFields)
            if (name == f.name)
                return &f;
    }
    return nullptr;
}

// Lets fourth_gen_of find the configuration again from the device alone.
class FourthGenAnchor : public Unit
{
  public:
    explicit FourthGenAnchor(std::shared_ptr<FourthGenConfig> cfg) : cfg(std::move(cfg)) {}
    const char *name() const override { return "fourth_gen"; }
    std::shared_ptr<FourthGenConfig> cfg;
};

// Gives -1 for a character that is no hex digit, which parse_hex relies on to refuse the text.
int nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two digits make a byte, so "0aff" gives 0x0a and 0xff, while "0af" is refused for its odd
// length. Empty text succeeds with no bytes. After a bad digit, out may already hold the bytes
// before it, so callers must go by the result.
bool parse_hex(const std::string &text, std::vector<uint8_t> &out)
{
    if (text.size() % 2 != 0 || text.size() / 2 > FG_TLV_DATA_MAX)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(uint8_t(high << 4 | low));
    }
    return true;
}

using Entries = std::map<std::pair<uint16_t, uint8_t>, std::vector<uint8_t>>;

// One line per TLV: type, port and the data in hex ("-" for none). A line that does not read back
// is dropped.
std::string encode(const Entries &entries)
{
    std::string text;
    // The longest head, "ffff 255 ", needs 10 bytes with its terminator.
    char head[32];
    for (const auto &e : entries) {
        snprintf(head, sizeof head, "%04x %u ", unsigned(e.first.first), unsigned(e.first.second));
        text += head;
        // decode expects three words on a line, so a TLV without data needs a placeholder or it
        // would be lost on the way back. Type 0x12 on port 1 with bytes 0a ff is written as "0012
        // 1 0aff", and without data as "0012 1 -".
        if (e.second.empty())
            text += "-";
        for (uint8_t b : e.second) {
            snprintf(head, sizeof head, "%02x", unsigned(b));
            text += head;
        }
        text += "\n";
    }
    return text;
}

Entries decode(const std::string &text)
{
    Entries entries;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        unsigned type, port;
        // Room for 257 characters and the terminator, one character more than the longest valid
        // data. An overlong word is thus read as 257 digits and refused by parse_hex for its odd
        // length, where a limit of 256 would quietly cut it to a valid TLV.
        char hex[2 * FG_TLV_DATA_MAX + 2];
        std::vector<uint8_t> data;
        if (sscanf(line.c_str(), "%4x %u %257s", &type, &port, hex) != 3 || port > 0xff)
            continue;
        if (strcmp(hex, "-") != 0 && !parse_hex(hex, data))
            continue;
        entries[{uint16_t(type), uint8_t(port)}] = data;
    }
    return entries;
}

}  // namespace

FourthGenSetup::FourthGenSetup()
{
    // Every group configurable: SR-IOV (bit 0), wake on LAN on both ports (1, 2), the link type of
    // both ports (3, 4) and the BAR size (5); at most 16 VFs; a log2 BAR size of at most 7, 3 by default.
    caps[192] = {0x3f, 0};
    caps[56] = {17, 0};
    caps[200] = {7u << 3, 0};
    caps[72] = {2u << 16, 0};
    // The index is the opcode modifier of the query: 0 for the global answer, 1 and 2 for the
    // ports. Names must match the field table of that answer, since serve_command passes over a
    // name it cannot find.
    defaults[0] = {{"nv_steer_force_vlan_supported", 1},
                   {"nv_cq_timestamp_supported", 1},
                   {"num_vfs", 8},
                   {"boot_ip_ver", 1},
                   {"sriov_en", 1}};
    for (int port = 1; port <= 2; port++)
        defaults[port] = {{"nv_config_vpi_force_mode", 1},
                          {"nv_config_vpi", 1},
                          {"nv_config_wol", 1},
                          {"default_boot_vlan", 1},
                          {"default_boot_protocol", 1},
                          {"default_network_link_type", 2},
                          {"default_boot_option_rom_en", 1},
                          {"default_boot_pkey", 0xffff},
                          {"nv_config_infiniband_boot_settings", 1},
                          {"default_vpi_phy_type", 1}};
}

// Callers that change TLVs already hold a Device::Lock when they come here, so the lock must allow
// the same caller to take it again. Because a change starts from this map, the first one saved
// carries the seeded TLVs into the blob.
Entries FourthGenConfig::stored(Device &dev)
{
    Device::Lock lock(dev);
    std::string text;
    if (!dev.load_blob(kBlob, text))
        return setup_.seeded;
    return decode(text);
}

bool FourthGenConfig::save(Device &dev, const Entries &entries)
{
    return dev.save_blob(kBlob, encode(entries));
}

// One lock spans the read and the save; otherwise a change made between them by another holder
// would be overwritten. False means that the lock was not obtained, the data is too long or the
// save failed.
bool FourthGenConfig::store(Device &dev, uint16_t type, uint8_t port, const std::vector<uint8_t> &data)
{
    Device::Lock lock(dev);
    if (!lock.held() || data.size() > FG_TLV_DATA_MAX)
        return false;
    Entries entries = stored(dev);
    entries[{type, port}] = data;
    return save(dev, entries);
}

// Returns 0 when no fault hits. Asking uses the fault up, so it must be done once per access: with
// skip=1 and count=2 the first access passes, the second and third get the status, and the fault
// is then gone from the list.
uint8_t FourthGenConfig::fault(const std::string &target, uint8_t method, std::optional<uint32_t> type)
{
    FourthGenFault hit;
    auto on_target = [&target](const FourthGenFault &f) { return f.target == target; };
    return take_fault(setup_.faults, on_target, method, type, hit) ? uint8_t(hit.status) : 0;
}

uint8_t FourthGenConfig::serve_register(Device &dev, uint16_t reg_id, uint8_t method, uint8_t *data,
                                        size_t len)
{
    WireImage req(kHdrBytes + FG_TLV_DATA_MAX, data, len);
    uint16_t type = uint16_t(req.get(kHdrType));
    uint8_t port = uint8_t(req.get(kHdrTypeMod));
    if (reg_id == REG_ID_MNVI) {
        if (method != REG_ACCESS_METHOD_SET)
            return REG_STATUS_METHOD_NOT_SUPPORTED;
        if (uint8_t status = fault("mnvi", method, type))
            return status;
        Device::Lock lock(dev);
        Entries entries = stored(dev);
        // Erasing a TLV that is not stored changes nothing and still answers OK if the save
        // succeeds.
        entries.erase({type, port});
        return lock.held() && save(dev, entries) ? REG_STATUS_OK : REG_STATUS_FW_INTERNAL_ERROR;
    }
    if (reg_id == REG_ID_MNVIA) {
        if (method != REG_ACCESS_METHOD_SET)
            return REG_STATUS_METHOD_NOT_SUPPORTED;
        // No type is passed because this register clears all TLVs at once.
        if (uint8_t status = fault("mnvia", method, std::nullopt))
            return status;
        Device::Lock lock(dev);
        // Saves an empty map, since without a blob stored() would go back to the seeded TLVs.
        return lock.held() && save(dev, Entries()) ? REG_STATUS_OK : REG_STATUS_FW_INTERNAL_ERROR;
    }
    if (uint8_t status = fault("mnva", method, type))
        return status;
    // The test on len keeps the unsigned subtraction from wrapping when the buffer is shorter than
    // the header.
    size_t room = len > kHdrBytes ? std::min(len - kHdrBytes, FG_TLV_DATA_MAX) : 0;
    size_t length = size_t(req.get(kHdrLength)) * 4;
    if (method == REG_ACCESS_METHOD_SET) {
        // The 12-bit length can claim up to 4095 * 4 = 16380 bytes, so it is checked against the
        // room before the data is copied.
        if (length > room)
            return REG_STATUS_BAD_PARAMETER;
        std::vector<uint8_t> tlv(req.at(kHdrBytes), req.at(kHdrBytes) + length);
        return store(dev, type, port, tlv) ? REG_STATUS_OK : REG_STATUS_FW_INTERNAL_ERROR;
    }
    Entries entries = stored(dev);
    auto it = entries.find({type, port});
    if (it == entries.end())
        return REG_STATUS_RESOURCE_UNAVAILABLE;
    // The answer keeps the request's header and carries as much of the TLV as it asked for.
    WireImage ans(kHdrBytes + FG_TLV_DATA_MAX, data, std::min(len, kHdrBytes));
    // The smallest of three sizes decides. A 16-byte TLV asked for with length 3 in a 72-byte
    // buffer gives min(16, 12, 64) = 12 bytes.
    std::copy_n(it->second.data(), std::min({it->second.size(), length, room}), ans.at(kHdrBytes));
    ans.answer(data, len);
    return REG_STATUS_OK;
}

uint8_t FourthGenConfig::serve_command(Device &, uint16_t opcode, uint8_t modifier,
                                       std::vector<uint8_t> &mailbox)
{
    bool caps = opcode == HCR_OPCODE_QUERY_DEV_CAP;
    // Commands have neither get nor set nor a TLV type, so they ask with method 0, which only a
    // rule for any method meets.
    if (uint8_t status = fault(caps ? "cmd3" : "cmd115", 0, std::nullopt))
        return status;
    std::fill(mailbox.begin(), mailbox.end(), 0);
    WireImage ans(mailbox.size());
    if (caps) {
        for (const auto &c : setup_.caps) {
            // A pair takes 8 bytes, so one that would run past the end of the mailbox is left out.
            if (c.first + 8 > ans.size())
                continue;
            ans.set(WireField{0, 32}, c.second.first, unsigned(c.first));
            ans.set(WireField{0, 32}, c.second.second, unsigned(c.first + 4));
        }
    } else {
        // Must come before the modifier is used as an index, as defaults has entries only for 0 to
        // 2.
        if (modifier > 2)
            return kHcrBadParameter;
        for (const auto &d : setup_.defaults[modifier]) {
            const AnswerField *f = find_field(d.first, modifier == 0);
            if (f)
                ans.set(f->field, d.second);
        }
    }
    memcpy(mailbox.data(), ans.at(0), mailbox.size());
    return 0;
}

FourthGenConfig *fourth_gen_of(Device &dev)
{
    auto *anchor = dynamic_cast<FourthGenAnchor *>(dev.unit_at(SPACE_FOURTH_GEN, 0));
    return anchor ? anchor->cfg.get() : nullptr;
}

void attach_fourth_gen(Device &dev, const FourthGenSetup &setup)
{
    // Does nothing on a device without firmware units or without the tools HCR, and fourth_gen_of
    // then returns null.
    Firmware *fw = firmware_of(dev);
    if (!fw || !fw->layout().tools_hcr)
        return;
    auto cfg = std::make_shared<FourthGenConfig>(setup);
    dev.attach(SPACE_FOURTH_GEN, 0, 4, std::make_shared<FourthGenAnchor>(cfg));
    // The anchor keeps the unit as long as the device, whose firmware holds the handlers.
    FourthGenConfig *raw = cfg.get();
    for (uint16_t id : {REG_ID_MNVA, REG_ID_MNVI, REG_ID_MNVIA})
        fw->registers().set_handler(id, [raw, id](Device &d, uint8_t method, uint8_t *data, size_t len) {
            return raw->serve_register(d, id, method, data, len);
        });
    for (uint16_t opcode : {HCR_OPCODE_QUERY_DEV_CAP, HCR_OPCODE_QUERY_DEF_PARAMS})
        fw->set_hcr_command(opcode, [raw, opcode](Device &d, Firmware::HcrCall &call) {
            std::vector<uint8_t> mailbox = read_mailbox(d, SPACE_CR, HCR_MAILBOX, HCR_MAILBOX_SIZE);
            uint8_t status = raw->serve_command(d, opcode, call.opcode_modifier, mailbox);
            // The command worked on a copy, so a refused one leaves the device's mailbox as it
            // was.
            if (status == 0)
                write_mailbox(d, SPACE_CR, HCR_MAILBOX, mailbox);
            return status;
        });
}

// Configuration lines.

namespace
{

// fg_cap <device> <offset> <word0> [<word1>]
bool parse_cap(const std::vector<std::string> &w, FourthGenSetup &setup, std::string &err)
{
    uint64_t offset, word0, word1 = 0;
    // The largest offset is 288 - 8 = 280, where both words of a pair still fit.
    if (w.size() < 4 || w.size() > 5 || !parse_number(w[2], HCR_MAILBOX_SIZE - 8, offset) ||
        offset % 8 != 0 || !parse_number(w[3], 0xffffffff, word0) ||
        (w.size() == 5 && !parse_number(w[4], 0xffffffff, word1))) {
        err = "fg_cap needs a device, a mailbox offset (a multiple of 8 below 288) and one or two words";
        return false;
    }
    // Replaces the pair as a whole: with word1 omitted, the second word becomes 0 even if it was
    // set before.
    setup.caps[uint32_t(offset)] = {uint32_t(word0), uint32_t(word1)};
    return true;
}

// fg_default <device> global|port1|port2 <field>=N ...
bool parse_default(const std::vector<std::string> &w, FourthGenSetup &setup, std::string &err)
{
    // The position in this list is the index into defaults, so the order must stay the same as
    // that of the opcode modifiers.
    const char *const answers[] = {"global", "port1", "port2"};
    int which = -1;
    for (int i = 0; i < 3; i++)
        if (w.size() >= 3 && w[2] == answers[i])
            which = i;
    if (which < 0) {
        err = "fg_default needs a device and global, port1 or port2";
        return false;
    }
    for (size_t i = 3; i < w.size(); i++) {
        std::string key, value;
        uint64_t n;
        const AnswerField *f = split_setting(w[i], key, value) ? find_field(key, which == 0) : nullptr;
        // The limit follows from the field's width: 4 bits give (1 << 4) - 1 = 15. The shorter
        // conditions come first because n and f are usable only once the setting has split and its
        // name is known.
        if (!f || !parse_number(value, (uint64_t(1) << f->field.width) - 1, n)) {
            err = "bad fg_default setting " + w[i];
            return false;
        }
        setup.defaults[which][key] = uint32_t(n);
    }
    return true;
}

// fg_tlv <device> <type> [port=N] data=HEX
bool parse_tlv(const std::vector<std::string> &w, FourthGenSetup &setup, std::string &err)
{
    uint64_t type, port = 0;
    std::vector<uint8_t> data;
    // Kept apart from data, because an empty vector cannot tell a missing data setting from one
    // without bytes.
    bool have_data = false;
    bool ok = w.size() >= 3 && parse_number(w[2], 0xffff, type);
    // The first failure clears ok and ends the loop, so one message serves for whatever was wrong.
    // Data must be whole words because the TLV header gives its length in dwords.
    for (size_t i = 3; ok && i < w.size(); i++) {
        std::string key, value;
        ok = split_setting(w[i], key, value);
        if (ok && key == "port")
            ok = parse_number(value, 0xff, port);
        else if (ok && key == "data")
            ok = have_data = parse_hex(value, data) && data.size() % 4 == 0;
        else
            ok = false;
    }
    if (!ok || !have_data) {
        err = "fg_tlv needs a device, a 16-bit type, port=N and data=HEX (whole words, at most 128 bytes)";
        return false;
    }
    setup.seeded[{uint16_t(type), uint8_t(port)}] = data;
    return true;
}

// What a fault may hit: the registers answer register statuses, the tools commands their own.
struct FaultTarget {
    const char *name;
    // Decides both which statuses a fault may carry and whether it may name a method.
    bool reg;
    bool typed;  // its accesses name a TLV type
};

const FaultTarget kFaultTargets[] = {
    {.name = "mnva", .reg = true, .typed = true},     {.name = "mnvi", .reg = true, .typed = true},
    {.name = "mnvia", .reg = true, .typed = false},   {.name = "cmd3", .reg = false, .typed = false},
    {.name = "cmd115", .reg = false, .typed = false},
};

// The row of a fault whose target read_target has read.
const FaultTarget &target_of(const FourthGenFault &f)
{
    for (const FaultTarget &t : kFaultTargets)
        if (f.target == t.name)
            return t;
    // Not reached for a fault that read_target has filled, since its target is then a name from
    // the table; the function still has to return some row.
    return kFaultTargets[0];
}

// parse_fault_line calls this before the key readers, which depend on the target to decide whether
// a key applies.
bool read_target(const std::vector<std::string> &w, FourthGenFault &f, std::string &err)
{
    for (const FaultTarget &t : kFaultTargets)
        if (w.size() >= 3 && w[2] == t.name) {
            f.target = t.name;
            return true;
        }
    err = "fg_fault needs a device and one of mnva, mnvi, mnvia, cmd3, cmd115";
    return false;
}

bool read_status(const std::string &value, FourthGenFault &f)
{
    // The 0 says that this unit has no busy status, so the word "busy" gets no special treatment.
    return read_fault_status(value, 0, target_of(f).reg, f.status);
}

bool read_method(const std::string &value, FourthGenFault &f)
{
    // A command asks with method 0, so a fault limited to get or set could never meet it; the line
    // is refused instead.
    return target_of(f).reg && read_fault_method(value, f);
}

bool read_type(const std::string &value, FourthGenFault &f)
{
    // Likewise, a fault with a type never meets an access that names none.
    return target_of(f).typed && read_fault_type(value, 0xffff, f.type);
}

const FaultKey<FourthGenFault> kFaultKeys[] = {
    {.key = "method", .read = read_method},
    {.key = "status", .read = read_status},
    {.key = "type", .read = read_type},
    {.key = "skip", .read = read_fault_skip<FourthGenFault, 0xffffffff>},
    {.key = "count", .read = read_fault_count<FourthGenFault, 0xffffffff>},
};

// The reason for the refusal is ignored, so an unknown key and a bad value read alike.
std::string bad_fault_word(const char *keyword, FaultWordError, const FaultWord &w, const FourthGenFault &f)
{
    return bad_fault_setting(keyword, w.word, f.target);
}

// A status is required because fault() reports a hit by its status, and 0 there would look like no
// fault at all.
const FaultLine<FourthGenFault> kFaultLine = {
    .keyword = "fg_fault",
    .target = read_target,
    .keys = kFaultKeys,
    .key_count = std::size(kFaultKeys),
    .bad_word = bad_fault_word,
    .needs_status = "fg_fault needs status=N",
};

// fg_fault <device> mnva|mnvi|mnvia|cmd3|cmd115 status=N [method=get|set] [type=N] [skip=N] [count=N]
bool parse_fault(const std::vector<std::string> &w, FourthGenSetup &setup, std::string &err)
{
    return parse_fault_line(kFaultLine, w, setup.faults, err);
}

// Both functions below search this table, so a new kind of line needs only its parser and a row
// here.
const UnitLine<FourthGenSetup> kDirectives[] = {
    {"fg_cap", parse_cap},
    {"fg_default", parse_default},
    {"fg_tlv", parse_tlv},
    {"fg_fault", parse_fault},
};

}  // namespace

bool is_fourth_gen_directive(const std::string &keyword)
{
    return is_directive_of(kDirectives, keyword);
}

bool parse_fourth_gen_directive(const std::vector<std::string> &words, FourthGenSetup &setup,
                                std::string &err)
{
    return parse_directive_of(kDirectives, words, setup, err, "a fourth-generation line");
}

}  // namespace sim

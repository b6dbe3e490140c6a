/*
 * Simulates the part of an adapter's firmware that lists, describes, updates and reads back
 * components. attach_fw_update installs one FwUpdateUnit behind five registers, and serve routes
 * accesses to it. An update runs through MCC as a state machine: LOCK grants the handle,
 * UPDATE_COMPONENT announces a size, queries bring the state to DOWNLOAD, MCDA writes fill
 * received_, VERIFY saves them as a device blob, and ACTIVATE applies a configuration component to
 * the NV store. Reading goes the other way, from the blob into upload_ and out through MCDA. The
 * parsers at the end turn configuration lines into the FwUpdateSetup that the unit is built from.
 */
#include "sim/sim_fw_update.h"

#include <string.h>

#include <memory>

#include "sim/sim_config.h"
#include "sim/sim_directives.h"
#include "sim/sim_firmware.h"
#include "sim/sim_nv_store.h"
#include "sim/sim_wire.h"
#include "wire/reg_access_defs.h"

namespace sim
{

namespace
{

// Never reached by a front end: where a device keeps the handle on its unit.
constexpr uint32_t SPACE_FW_UPDATE = 0x1f2;

// The registers' wire fields, from their tables.
constexpr size_t kMcamBytes = 72, kMcamRegMask = 8;
// A WireField is a bit offset and a width in bits, while the size_t constants count bytes. For
// instance kMcqiDataSize starts at bit 176 and is 16 wide, so it ends at bit 192, the end of the
// 24-byte MCQI header.
constexpr WireField kMcamGroup{24, 8};
constexpr size_t kMcqsBytes = 16;
constexpr WireField kMcqsIndex{16, 16}, kMcqsLast{0, 1}, kMcqsIdentifier{48, 16}, kMcqsUpdateState{92, 4},
    kMcqsStatus{87, 5};
constexpr size_t kMcqiBytes = 24;
constexpr WireField kMcqiIndex{16, 16}, kMcqiInfoType{91, 5}, kMcqiInfoSize{96, 32}, kMcqiOffset{128, 32},
    kMcqiDataSize{176, 16};
constexpr size_t kCapBytes = 20;
constexpr WireField kCapInfoMask{0, 32}, kCapSize{32, 32}, kCapMaxSize{64, 32}, kCapMaxWrite{112, 16},
    kCapLogWord{96, 4}, kCapSignedOnly{129, 1}, kCapRdEn{128, 1};
constexpr size_t kVersionBytes = 124, kVersionString = 32;
constexpr WireField kVersionStringLength{24, 8}, kVersion{32, 32};
constexpr size_t kMccBytes = 32;
constexpr WireField kMccInstruction{24, 8}, kMccIndex{48, 16}, kMccHandle{72, 24}, kMccState{124, 4},
    kMccError{112, 8}, kMccSize{128, 32};
// The data area follows the 16-byte header and fills the register: 16 + 128 = 144. kMcdaMaxData
// also sizes the stack buffers in serve_mcda, so the size check there must stay tied to it.
constexpr size_t kMcdaBytes = 144, kMcdaData = 16, kMcdaMaxData = 128;
constexpr WireField kMcdaHandle{8, 24}, kMcdaOffset{32, 32}, kMcdaSize{80, 16};

// The state goes out as it is in the 4-bit kMccState field, so these numbers are part of the wire
// format and the gap before UPLOAD must stay.
enum : uint8_t {
    IDLE = 0,
    LOCKED = 1,
    INITIALIZE = 2,
    DOWNLOAD = 3,
    UPLOAD = 7,
};

// Instruction codes as the MCC request carries them. A GET is treated as QUERY whatever its
// instruction field says; a SET that carries QUERY finds no case in command() and is refused.
enum : uint8_t {
    QUERY = 0,
    LOCK = 1,
    RELEASE = 2,
    UPDATE_COMPONENT = 3,
    VERIFY = 4,
    ACTIVATE = 6,
    READ_COMPONENT = 7,
    CANCEL = 8,
    FORCE_HANDLE_RELEASE = 10,
    READ_PENDING_COMPONENT = 11,
};

// Copied to byte 32 of the 124-byte version record, so a longer text has to fit in the remaining
// 92 bytes.
const char kVersionText[] = "sim-1.0";

// Ties the unit's lifetime to the device. The register handlers keep only a raw pointer, so this
// shared_ptr is what keeps the unit alive for them, and fw_update_of finds the unit through it.
class FwUpdateAnchor : public Unit
{
  public:
    explicit FwUpdateAnchor(std::shared_ptr<FwUpdateUnit> unit) : unit(std::move(unit)) {}
    const char *name() const override { return "fw_update"; }
    std::shared_ptr<FwUpdateUnit> unit;
};

// A binary configuration file: a 16-byte magic, then TLVs, each a 12-byte header (word 0: length
// in bits 8..0, writer id 20..16, rd_en 24, over_en 25; word 1: the type, its class in bits 31..24)
// and its data, all big-endian.
constexpr uint16_t kNvConfigComponent = 5;
constexpr size_t kConfMagicBytes = 16, kConfHeaderBytes = 12;
constexpr uint32_t kFileTlvClass = 6;         // applicability, signatures, tokens
constexpr uint32_t kQrvnIdType = 0x0000010e;  // the component's own TLV, class 0 index 270

// Does no bounds check: the caller guarantees four bytes from `at`. The uint8_t casts matter where
// char is signed, since a byte such as 0xff would otherwise sign-extend over the higher bytes.
uint32_t be32(const std::string &bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

// A component's bytes as the wire carries them: each group of four reversed.
void reverse_groups(const uint8_t *in, uint8_t *out, size_t len)
{
    // Output byte 5 comes from input byte 4 + 3 - 1 = 6. The mapping is its own inverse, so it
    // serves both directions. It reads whole groups, so len must be a multiple of four, and the
    // two buffers must not overlap.
    for (size_t i = 0; i < len; i++)
        out[i] = in[(i & ~size_t(3)) + 3 - (i & 3)];
}

}  // namespace

// A TLV that runs past the end of the file ends the walk. The firmware takes the file whole: its
// TLVs go to the NV area in one step, so that a kill of the process serving the device leaves all
// of them or none, and a TLV the area cannot hold fails that step before anything is stored.
bool apply_nv_config(Device &dev, const std::string &file)
{
    // A device without an NV store has nothing to apply the file to, which counts as success, so
    // activation still goes through.
    NvStore *store = nv_store_of(dev);
    if (store == nullptr)
        return true;
    std::vector<NvEntry> entries;
    // The condition guarantees a complete header for both be32 calls. A file too short for the
    // magic and one header, an empty one included, yields no entries and succeeds.
    for (size_t at = kConfMagicBytes; at + kConfHeaderBytes <= file.size();) {
        uint32_t word0 = be32(file, at);
        uint32_t type = be32(file, at + 4);
        size_t length = word0 & 0x1ff;
        size_t data = at + kConfHeaderBytes;
        // TLVs collected before a truncated one are kept and still stored.
        if (data + length > file.size())
            break;
        // Skipped TLVs are still stepped over by their length, so the ones behind them are found.
        if (type >> 24 != kFileTlvClass && type != kQrvnIdType) {
            NvEntry entry{type, NvTlv()};
            entry.tlv.data.assign(file.begin() + long(data), file.begin() + long(data + length));
            entry.tlv.writer_id = uint8_t(word0 >> 16 & 0x1f);
            entry.tlv.rd_en = (word0 >> 24 & 1) != 0;
            entry.tlv.over_en = (word0 >> 25 & 1) != 0;
            entries.push_back(entry);
        }
        // TLVs are packed without padding: a header at 16 with length 5 has its data at 28 and the
        // next header at 33.
        at = data + length;
    }
    return entries.empty() || store->store_all(dev, entries);
}

// The key is the component's identifier, not its index in the setup, so reordering the
// fw_component lines does not mix up stored components.
std::string fw_component_blob(uint16_t identifier)
{
    return "fw-component-" + std::to_string(identifier);
}

// Instruction -1 stands for an MCDA access, which has no instruction code of its own. The call
// needs the sim:: qualifier because this member hides the free function of the same name.
bool FwUpdateUnit::take_fault(int instruction, FwUpdateFault &hit)
{
    auto on_instruction = [instruction](const FwUpdateFault &f) { return f.instruction == instruction; };
    return sim::take_fault(setup_.faults, on_instruction, 0, std::nullopt, hit);
}

// MCAM, MCQS and MCQI are read-only and refuse any method but GET here. MCC and MCDA receive the
// method, because for them it decides what the access does.
uint8_t FwUpdateUnit::serve(Device &dev, uint16_t reg_id, uint8_t method, uint8_t *data, size_t len)
{
    switch (reg_id) {
        case REG_ID_MCAM:
            return method == REG_ACCESS_METHOD_GET ? serve_mcam(data, len)
                                                   : uint8_t(REG_STATUS_METHOD_NOT_SUPPORTED);
        case REG_ID_MCQS:
            return method == REG_ACCESS_METHOD_GET ? serve_mcqs(data, len)
                                                   : uint8_t(REG_STATUS_METHOD_NOT_SUPPORTED);
        case REG_ID_MCQI:
            return method == REG_ACCESS_METHOD_GET ? serve_mcqi(dev, data, len)
                                                   : uint8_t(REG_STATUS_METHOD_NOT_SUPPORTED);
        case REG_ID_MCC:
            return serve_mcc(dev, method, data, len);
        case REG_ID_MCDA:
            return serve_mcda(dev, method, data, len);
        default:
            return REG_STATUS_REGISTER_NOT_SUPPORTED;
    }
}

// Answers which registers of one group exist. A group without any registers still answers OK, with
// an empty mask.
uint8_t FwUpdateUnit::serve_mcam(uint8_t *data, size_t len)
{
    WireImage req(kMcamBytes, data, len);
    WireImage img(kMcamBytes);
    uint32_t group = req.get(kMcamGroup);
    img.set(kMcamGroup, group);
    // Element i, bit b stands for register 0x9000 + 0x80 x group + 8 x (15 - i) + b.
    auto offer = [&](uint16_t reg) {
        // The subtraction is unsigned, so a register below the group's base wraps to a large
        // number and fails the range test as well. Register 0x9064 in group 0 gives rel 100, hence
        // mask element 15 - 12 = 3 and bit 4.
        unsigned rel = reg - (0x9000u + 0x80u * group);
        if (rel < 128)
            *img.at(kMcamRegMask + 15 - rel / 8) |= uint8_t(1u << (rel % 8));
    };
    if (group == 0) {
        for (uint16_t reg :
             {REG_ID_MCQS, REG_ID_MCQI, REG_ID_MCC, REG_ID_MCDA, uint16_t(0x9064), uint16_t(0x9020)})
            offer(reg);
        // These two registers are announced only when the setup says so; this unit installs no
        // handler for them.
        if (setup_.mcdd)
            offer(0x905c);
    } else if (group == 2 && setup_.mirc) {
        offer(0x9162);
    }
    img.answer(data, len);
    return REG_STATUS_OK;
}

uint8_t FwUpdateUnit::serve_mcqs(uint8_t *data, size_t len)
{
    WireImage req(kMcqsBytes, data, len);
    uint32_t index = req.get(kMcqsIndex);
    // With no components configured, even index 0 is refused.
    if (index >= setup_.components.size())
        return REG_STATUS_BAD_PARAMETER;
    const FwComponentSpec &c = setup_.components[index];
    WireImage img(kMcqsBytes, data, len);
    img.set(kMcqsIdentifier, c.identifier);
    // Lets a caller walk the list without knowing its length: with three components, index 2
    // carries the flag.
    img.set(kMcqsLast, index + 1 == setup_.components.size() ? 1 : 0);
    img.set(kMcqsUpdateState, 0);
    img.set(kMcqsStatus, 1);  // present
    img.answer(data, len);
    return REG_STATUS_OK;
}

// Builds the whole information record first, then copies out the window the request asked for.
// Type 0 is the capability record, type 1 the version record.
uint8_t FwUpdateUnit::serve_mcqi(Device &dev, uint8_t *data, size_t len)
{
    WireImage req(kMcqiBytes, data, len);
    uint32_t index = req.get(kMcqiIndex);
    if (index >= setup_.components.size())
        return REG_STATUS_BAD_PARAMETER;
    const FwComponentSpec &c = setup_.components[index];
    uint32_t type = req.get(kMcqiInfoType);
    WireImage record(type == 0 ? kCapBytes : kVersionBytes);
    if (type == 0) {
        std::string stored;
        dev.load_blob(fw_component_blob(c.identifier), stored);
        record.set(kCapInfoMask, 0x3);  // capabilities and version
        // The current size is that of the saved blob, so it changes with a VERIFY and not while
        // chunks are arriving.
        record.set(kCapSize, uint32_t(stored.size()));
        record.set(kCapMaxSize, c.max_size);
        record.set(kCapMaxWrite, kMcdaMaxData);
        record.set(kCapLogWord, 2);
        record.set(kCapRdEn, c.rd_en);
        record.set(kCapSignedOnly, c.signed_only);
    } else if (type == 1) {
        record.set(kVersionStringLength, uint32_t(strlen(kVersionText)));
        record.set(kVersion, 1);
        memcpy(record.at(kVersionString), kVersionText, strlen(kVersionText));
    } else {
        return REG_STATUS_BAD_PARAMETER;
    }
    uint32_t offset = req.get(kMcqiOffset);
    uint32_t asked = req.get(kMcqiDataSize);
    WireImage img(kMcqiBytes, data, len);
    // This is the full record size, whatever window was asked for, so a caller can see how much
    // there is to read.
    img.set(kMcqiInfoSize, uint32_t(record.size()));
    img.answer(data, len);
    // The copy stops at the end of the caller's buffer, and bytes past the record read as zero.
    // Asking for 8 bytes at offset 120 of the 124-byte version record gives its last 4 bytes and
    // then 4 zeros.
    size_t room = len > kMcqiBytes ? len - kMcqiBytes : 0;
    for (size_t i = 0; i < asked && i < room; i++)
        data[kMcqiBytes + i] = offset + i < record.size() ? *record.at(offset + i) : 0;
    return REG_STATUS_OK;
}

// Handles one MCC access in order of precedence: an injected fault, then a query, then the handle
// check, then the command itself.
uint8_t FwUpdateUnit::serve_mcc(Device &dev, uint8_t method, uint8_t *data, size_t len)
{
    WireImage req(kMccBytes, data, len);
    uint8_t instruction =
        method == REG_ACCESS_METHOD_GET ? uint8_t(QUERY) : uint8_t(req.get(kMccInstruction));
    // Recorded before any check, so refused and faulted instructions appear in the log too, and
    // each GET appears as QUERY.
    commands_.push_back(instruction);
    WireImage img(kMccBytes, data, len);
    uint8_t status = REG_STATUS_OK;
    FwUpdateFault hit;
    // A fault replaces the instruction's effect: the state does not move, and a faulted query does
    // not use up a poll. A rule without a status answers BAD_PARAMETER.
    if (take_fault(instruction, hit)) {
        status = hit.status != 0 ? uint8_t(hit.status) : uint8_t(REG_STATUS_BAD_PARAMETER);
        img.set(kMccError, hit.error_code);
    } else if (method == REG_ACCESS_METHOD_GET) {
        // Only queries move INITIALIZE forward. With init_polls=2 the first two answers still show
        // INITIALIZE and the third shows DOWNLOAD; with 0 the first query already does.
        if (state_ == INITIALIZE) {
            if (polls_left_ > 0)
                polls_left_--;
            else
                state_ = DOWNLOAD;
        }
    } else if (instruction != LOCK && instruction != FORCE_HANDLE_RELEASE && state_ != IDLE &&
               req.get(kMccHandle) != granted_) {
        // Once the unit is locked, a command must carry the granted handle. LOCK is exempt because
        // its caller has no handle yet, and a forced release because it exists to end someone
        // else's lock. In IDLE the check is skipped and command() tests the state.
        status = REG_STATUS_BAD_PARAMETER;
    } else {
        status = command(dev, instruction, uint16_t(req.get(kMccIndex)), req.get(kMccSize));
    }
    // Handle and state are filled in on every path, refusals included. This is how the caller of a
    // successful LOCK learns its handle.
    img.set(kMccHandle, setup_.handle);
    img.set(kMccState, state_);
    img.answer(data, len);
    return status;
}

// Carries out one MCC instruction after serve_mcc has checked the handle. A refused instruction
// leaves the state as it was.
uint8_t FwUpdateUnit::command(Device &dev, uint8_t instruction, uint16_t index, uint32_t size)
{
    switch (instruction) {
        case LOCK:
            if (state_ != IDLE)
                return REG_STATUS_RESOURCE_UNAVAILABLE;
            // Imitates a lock that is briefly held elsewhere: each refused attempt uses up one
            // count. With a count of 2, the first two attempts are refused and the third succeeds.
            if (busy_left_ > 0) {
                busy_left_--;
                return REG_STATUS_RESOURCE_UNAVAILABLE;
            }
            // Refilled on success, so the next lock after a release meets the same number of
            // refusals.
            busy_left_ = setup_.lock_busy;
            granted_ = setup_.handle;
            state_ = LOCKED;
            return REG_STATUS_OK;
        case UPDATE_COMPONENT:
            if (state_ != LOCKED || index >= setup_.components.size() ||
                size > setup_.components[index].max_size)
                return REG_STATUS_BAD_PARAMETER;
            // component_ outlives the transfer: VERIFY and ACTIVATE use it to know which component
            // was announced, as their own index argument is not looked at.
            component_ = index;
            size_ = size;
            received_.clear();
            polls_left_ = setup_.init_polls;
            state_ = INITIALIZE;
            return REG_STATUS_OK;
        case VERIFY: {
            // Exactly the announced number of bytes must have arrived; a short transfer stays in
            // DOWNLOAD and can be continued.
            if (state_ != DOWNLOAD || received_.size() != size_)
                return REG_STATUS_BAD_PARAMETER;
            const FwComponentSpec &c = setup_.components[size_t(component_)];
            if (!dev.save_blob(fw_component_blob(c.identifier),
                               std::string(received_.begin(), received_.end())))
                return REG_STATUS_FW_INTERNAL_ERROR;
            // Back to LOCKED with the handle still valid, which is the state ACTIVATE and a
            // further UPDATE_COMPONENT require.
            state_ = LOCKED;
            return REG_STATUS_OK;
        }
        case ACTIVATE:
            if (state_ != LOCKED)
                return REG_STATUS_BAD_PARAMETER;
            // Only the configuration component has an effect beyond the count. component_ is
            // tested first because a negative value means none was chosen and must not be used as
            // an index.
            if (component_ >= 0 && setup_.components[size_t(component_)].identifier == kNvConfigComponent) {
                std::string file;
                dev.load_blob(fw_component_blob(kNvConfigComponent), file);
                // A store that fails is a failed write of the device's NV area, and no activation.
                if (!apply_nv_config(dev, file))
                    return REG_STATUS_FW_INTERNAL_ERROR;
            }
            activations_++;
            return REG_STATUS_OK;
        case READ_COMPONENT:
        case READ_PENDING_COMPONENT: {
            if (state_ != LOCKED || index >= setup_.components.size() || !setup_.components[index].rd_en)
                return REG_STATUS_BAD_PARAMETER;
            std::string stored;
            dev.load_blob(fw_component_blob(setup_.components[index].identifier), stored);
            // The upload is a snapshot, so MCDA reads are served from memory and not from the
            // blob. A component with nothing stored gives an empty one.
            upload_.assign(stored.begin(), stored.end());
            state_ = UPLOAD;
            return REG_STATUS_OK;
        }
        case CANCEL:
            // Drops a transfer but keeps the lock. In IDLE it must not change the state, or it
            // would give a lock without a handle.
            if (state_ != IDLE)
                state_ = LOCKED;
            received_.clear();
            return REG_STATUS_OK;
        case RELEASE:
        case FORCE_HANDLE_RELEASE:
            // Clearing granted_ makes serve_mcdad's handle test fail until the next LOCK.
            state_ = IDLE;
            granted_ = 0;
            received_.clear();
            return REG_STATUS_OK;
        default:
            return REG_STATUS_BAD_PARAMETER;
    }
}

uint8_t FwUpdateUnit::serve_mcda(Device &, uint8_t method, uint8_t *data, size_t len)
{
    FwUpdateFault hit;
    // MCDA faults are taken before the request is decoded, so they also hit accesses that would
    // have been refused anyway.
    if (take_fault(-1, hit))
        return hit.status != 0 ? uint8_t(hit.status) : uint8_t(REG_STATUS_BAD_PARAMETER);
    WireImage req(kMcdaBytes, data, len);
    uint32_t offset = req.get(kMcdaOffset);
    uint32_t size = req.get(kMcdaSize);
    // The zero test is needed because granted_ is 0 while unlocked, and a request with handle 0
    // would match it. The size limit keeps the copies below inside their 128-byte buffers.
    if (req.get(kMcdaHandle) != granted_ || granted_ == 0 || size > kMcdaMaxData)
        return REG_STATUS_BAD_PARAMETER;
    // For an announced size of 200, the chunks are offset 0 with 128 bytes and then offset 128
    // with 72; sending offset 0 twice is refused. The sum is taken in 64 bits so that a large
    // offset cannot wrap below the limit.
    if (method == REG_ACCESS_METHOD_SET) {
        // Chunks come in order, each where the last one ended, never beyond the announced size.
        if (state_ != DOWNLOAD || offset != received_.size() || uint64_t(offset) + size > size_)
            return REG_STATUS_BAD_PARAMETER;
        uint8_t bytes[kMcdaMaxData];
        // The whole area is reversed before it is cut to size, because a last chunk that ends
        // inside a group needs bytes from beyond its size: with 6 bytes, bytes 4 and 5 come from
        // wire bytes 7 and 6.
        reverse_groups(req.at(kMcdaData), bytes, kMcdaMaxData);
        received_.insert(received_.end(), bytes, bytes + size);
        return REG_STATUS_OK;
    }
    // Unlike writes, reads may come in any order and may repeat, as long as they stay inside the
    // snapshot.
    if (state_ != UPLOAD || uint64_t(offset) + size > upload_.size())
        return REG_STATUS_BAD_PARAMETER;
    // Zeroed so that a read shorter than 128 bytes leaves zeros, not stack contents, in the rest
    // of the answer.
    uint8_t bytes[kMcdaMaxData] = {};
    memcpy(bytes, upload_.data() + offset, size);
    WireImage img(kMcdaBytes, data, len);
    reverse_groups(bytes, img.at(kMcdaData), kMcdaMaxData);
    img.answer(data, len);
    return REG_STATUS_OK;
}

// Returns null when no update unit is attached. The device keeps ownership of the unit.
FwUpdateUnit *fw_update_of(Device &dev)
{
    auto *anchor = dynamic_cast<FwUpdateAnchor *>(dev.unit_at(SPACE_FW_UPDATE, 0));
    return anchor ? anchor->unit.get() : nullptr;
}

// Does nothing unless the setup is marked present and the device's firmware has the icmd layout.
void attach_fw_update(Device &dev, const FwUpdateSetup &setup)
{
    Firmware *fw = firmware_of(dev);
    if (!setup.present || !fw || !fw->layout().icmd)
        return;
    auto unit = std::make_shared<FwUpdateUnit>(setup);
    dev.attach(SPACE_FW_UPDATE, 0, 4, std::make_shared<FwUpdateAnchor>(unit));
    FwUpdateUnit *raw = unit.get();
    for (uint16_t id : {REG_ID_MCAM, REG_ID_MCQS, REG_ID_MCQI, REG_ID_MCC, REG_ID_MCDA}) {
        // The id is captured because one serve function answers all five registers and has to be
        // told which one was accessed.
        fw->registers().set_handler(id, [raw, id](Device &d, uint8_t method, uint8_t *data, size_t len) {
            return raw->serve(d, id, method, data, len);
        });
    }
}

// Configuration lines.

namespace
{

// Parses a number up to max, inclusive, and writes err only on failure.
bool number(const std::string &text, uint64_t max, uint64_t &out, const std::string &what, std::string &err)
{
    if (parse_number(text, max, out))
        return true;
    err = "bad " + what + ": " + text;
    return false;
}

// Settings start at the third word. They are applied as they are read, so those before a bad one
// have already changed the setup when this returns false.
bool parse_update(const std::vector<std::string> &w, FwUpdateSetup &setup, std::string &err)
{
    for (size_t i = 2; i < w.size(); i++) {
        std::string key, value;
        uint64_t n = 0;
        if (!split_setting(w[i], key, value)) {
            err = "fw_update: bad setting " + w[i];
            return false;
        }
        if (key == "init_polls" || key == "lock_busy") {
            if (!number(value, 100000, n, key, err))
                return false;
            (key == "init_polls" ? setup.init_polls : setup.lock_busy) = unsigned(n);
        } else if (key == "mcdd" || key == "mirc") {
            if (!number(value, 1, n, key, err))
                return false;
            (key == "mcdd" ? setup.mcdd : setup.mirc) = n != 0;
        } else if (key == "handle") {
            // Zero is refused because serve_mcda takes a granted handle of 0 to mean unlocked; the
            // upper limit is the width of the 24-bit wire field. The message replaces the one
            // number() wrote.
            if (!number(value, 0xffffff, n, key, err) || n == 0) {
                err = "fw_update: the handle is 1 to 0xffffff";
                return false;
            }
            setup.handle = uint32_t(n);
        } else {
            err = "fw_update: unknown setting " + key;
            return false;
        }
    }
    return true;
}

bool parse_component(const std::vector<std::string> &w, FwUpdateSetup &setup, std::string &err)
{
    uint64_t n = 0;
    if (w.size() < 3 || !number(w[2], 254, n, "component identifier", err)) {
        // err is still empty when the identifier is missing altogether, and already filled when it
        // was there but bad. This relies on the caller passing err in empty.
        if (err.empty())
            err = "fw_component needs an identifier";
        return false;
    }
    FwComponentSpec c;
    c.identifier = uint16_t(n);
    for (size_t i = 3; i < w.size(); i++) {
        std::string key, value;
        if (!split_setting(w[i], key, value)) {
            err = "fw_component: bad setting " + w[i];
            return false;
        }
        if (key == "max_size") {
            if (!number(value, 0xffffffff, n, key, err))
                return false;
            c.max_size = uint32_t(n);
        } else if (key == "rd" || key == "signed") {
            if (!number(value, 1, n, key, err))
                return false;
            (key == "rd" ? c.rd_en : c.signed_only) = n != 0;
        } else {
            err = "fw_component: unknown setting " + key;
            return false;
        }
    }
    if (setup.components.size() >= 64) {
        err = "fw_component: at most 64 components";
        return false;
    }
    // The position in this list is the index that MCQS, MCQI and MCC use, so the order of the
    // lines matters.
    setup.components.push_back(c);
    return true;
}

bool read_instruction(const std::vector<std::string> &w, FwUpdateFault &f, std::string &err)
{
    uint64_t n = 0;
    if (w.size() < 3) {
        err = "fw_fault needs an instruction or mcda";
        return false;
    }
    if (w[2] == "mcda") {
        f.instruction = -1;
        return true;
    }
    if (!number(w[2], 255, n, "instruction", err))
        return false;
    f.instruction = int(n);
    return true;
}

bool read_status(const std::string &value, FwUpdateFault &f)
{
    return read_fault_status(value, REG_STATUS_RESOURCE_UNAVAILABLE, true, f.status);
}

// The limit of 255 matches the 8-bit kMccError field that carries the code. MCDA answers carry no
// such code, so there it has no effect.
bool read_error(const std::string &value, FwUpdateFault &f)
{
    return read_fault_number(value, 255, f.error_code);
}

const FaultKey<FwUpdateFault> kFaultKeys[] = {
    {.key = "status", .read = read_status},
    {.key = "error", .read = read_error},
    {.key = "skip", .read = read_fault_skip<FwUpdateFault, 1000000>},
    {.key = "count", .read = read_fault_count<FwUpdateFault, 1000000>},
};

// Words the message for a rejected fault setting. The default case covers known keys with a bad
// value, where status gets its own wording.
std::string bad_fault_word(const char *keyword, FaultWordError why, const FaultWord &w, const FwUpdateFault &)
{
    switch (why) {
        case FaultWordError::NOT_A_SETTING:
            return keyword + std::string(": bad setting ") + w.word;
        case FaultWordError::UNKNOWN_KEY:
            return keyword + std::string(": unknown setting ") + w.key;
        default:
            return w.key == "status" ? keyword + std::string(": not a register error status: ") + w.value
                                     : "bad " + w.key + ": " + w.value;
    }
}

const FaultLine<FwUpdateFault> kFaultLine = {
    .keyword = "fw_fault",
    .target = read_instruction,
    .keys = kFaultKeys,
    .key_count = std::size(kFaultKeys),
    .bad_word = bad_fault_word,
    .needs_status = nullptr,
};

bool parse_fault(const std::vector<std::string> &w, FwUpdateSetup &setup, std::string &err)
{
    return parse_fault_line(kFaultLine, w, setup.faults, err);
}

const UnitLine<FwUpdateSetup> kDirectives[] = {
    {"fw_update", parse_update},
    {"fw_component", parse_component},
    {"fw_fault", parse_fault},
};

}  // namespace

bool is_fw_update_directive(const std::string &keyword)
{
    return is_directive_of(kDirectives, keyword);
}

bool parse_fw_update_directive(const std::vector<std::string> &words, FwUpdateSetup &setup, std::string &err)
{
    // Any of the three directives makes the unit present, so a lone fw_component line is enough
    // for attach_fw_update to install it.
    if (!words.empty() && is_directive_of(kDirectives, words[0]))
        setup.present = true;
    return parse_directive_of(kDirectives, words, setup, err, "a component update line");
}

}  // namespace sim

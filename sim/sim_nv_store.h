// The non-volatile configuration store of a fifth-generation device, as its firmware answers for it
// through the register engine: NVDA (read or write one TLV), NVDI (one TLV back to its default), NVIA
// (every TLV back), NVQC (what the firmware can do with one TLV), NVQGC (whether defaults and current
// values can be read), MNVGN (a walk over the stored TLVs), MFRL (the reset level asked for) and MQIS
// (the model name and description, 8 bytes a read). The ICMD semaphore is the ICMD unit's own
// (sim_semaphore.h; Firmware::hold_semaphore makes a tool seem stuck holding it).
//
// TLVs are keyed by the exact 32-bit type word, the class byte in bits 31..24, as it travels. The
// firmware knows a TLV's default and the value in force now; the NV area holds what was written, in
// force from the next boot. A read answers, by kind:
//   next boot  the TLV in the NV area, else the default
//   current    the current value, else the default
//   default    the default
// and status 8 ("Resource unavailable") when there is nothing to answer. A write
// puts the data with its writer ids into the NV area; NVDI and NVIA take TLVs out of it again.
//
// A word for all ports, all hosts or all functions (classes 129, 131, 67 and 195, sim_nv_type.h) is
// never kept as itself: it stands for the per-port or per-host TLVs of its index, one for each port
// or host function the device has (the ports and host functions of the per-port and per-host TLVs
// its firmware knows, the nv_tlv lines), and every access of it is that access of each of them as
// one: a write stores each in one write, NVDI erases each, a read answers what they all answer
// alike (status 7 when they differ, or only some hold a value), and NVQC reports a support only when
// each has it, with the first one's version. On a device that has none of them a write and an
// erase fail (status 0x70), a read answers status 8 and NVQC no support. nv_tlv lines name no such
// word.
//
// The NV area persists as the device blob "nv-store", so a set in one process is seen by a query in
// the next. The firmware side (known TLVs, capabilities, texts, faults) is set per process, from the
// configuration file or by a test through NvStore::setup and NvStore::add_fault.
//
// A device carries the store once a configuration line names it (a bare "nv_query_caps <device>" gives
// one that knows no TLV); other devices answer these registers from plain images like any register.
//
// Configuration lines (see sim_config.h), each naming the label of an earlier device line:
//
//   nv_tlv <device> <type> [default=HEX] [current=HEX] [writer=N] [version=N] [rd=0|1] [wr=0|1]
//       A TLV the firmware knows. HEX is the data, two hex digits a byte, at most 256 bytes (an empty
//       value is a TLV without data). writer= is the writer id its answers carry, version= the version
//       NVQC reports and answers carry; rd= and wr= what NVQC says it supports (both 1 when not given).
//       A repeated line for one type replaces the earlier one.
//   nv_query_caps <device> [default=0|1] [current=0|1]
//       What NVQGC reports: defaults and current values readable (both 1 without the line).
//   nv_info <device> name|description <text ...>
//       The MQIS model name or description: the words after the kind joined by one blank. Without
//       the line the text is empty (the register reports length 0).
//   nv_fault <device> <register> [status=N|busy] [method=get|set] [type=N] [read_length=N]
//            [pointer=N] [skip=N] [count=N] [landed=0|1]
//       <register> is nvda, nvdi, nvia, nvqc, nvqgc, mnvgn, mfrl or mqis. status= answers that register
//       status instead of serving the access (busy is 1; 4, 7, 8, 0x70 and the other error statuses a
//       device answers); read_length= makes MQIS replies report that many bytes read;
//       pointer= makes MNVGN replies carry that next pointer, and pointer=endless makes the walk never
//       end (past the last TLV it starts again, the pointers growing on); type= hits only accesses to that
//       TLV type (nvda, nvdi and nvqc); method= only gets or only sets. The fault lets `skip` matching
//       accesses pass, then hits `count` of them (1 when not given; 0: every later one). landed=1
//       serves the access and answers the status after it, as a device whose answer was lost.
//
// Types a line never names and the NV area does not hold are unknown: NVQC reports neither read nor
// write support for them, and NVDA reads answer status 8.
#ifndef SIM_SIM_NV_STORE_H
#define SIM_SIM_NV_STORE_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_fault_line.h"

namespace sim
{

constexpr uint16_t REG_ID_NVDA = 0x9024;
constexpr uint16_t REG_ID_NVDI = 0x9025;
constexpr uint16_t REG_ID_MFRL = 0x9028;
constexpr uint16_t REG_ID_NVQC = 0x9030;
constexpr uint16_t REG_ID_NVIA = 0x9033;
constexpr uint16_t REG_ID_NVQGC = 0x9034;
constexpr uint16_t REG_ID_MNVGN = 0x9035;
constexpr uint16_t REG_ID_MQIS = 0x9064;

// The bytes the data area of NVDA holds, and the part of a TLV one MNVGN answer carries.
constexpr size_t NV_DATA_MAX = 256;
constexpr size_t NV_WALK_DATA = 128;

enum class NvKind { NEXT, CURRENT, DEFAULT };

// One TLV's data as its writer left it, with the header fields that travel with it.
struct NvTlv {
    std::vector<uint8_t> data;
    uint8_t writer_id = 0;
    uint8_t writer_host_id = 0;
    uint8_t version = 0;
    bool rd_en = false;
    bool over_en = false;
};

// What the firmware knows of one TLV type.
struct NvKnownTlv {
    std::optional<NvTlv> default_value;
    std::optional<NvTlv> current;
    bool read = true;  // the NVQC answer
    bool write = true;
    uint8_t version = 0;
};

// An access answered otherwise than the store would.
struct NvFault : FaultRule {
    uint16_t reg_id = 0;
    std::optional<uint16_t> read_length;  // MQIS
    std::optional<uint32_t> pointer;      // MNVGN: the next pointer replies carry
    bool endless_walk = false;            // MNVGN: past the last TLV the walk starts again, pointers growing
    bool landed = false;                  // the access is served, and the status answered after it
};

// The firmware side of the store.
struct NvSetup {
    bool present = false;  // a configuration line named the device
    std::map<uint32_t, NvKnownTlv> tlvs;
    bool read_defaults = true;  // the NVQGC answer
    bool read_current = true;
    std::string model_name;  // the MQIS texts
    std::string description;
    std::vector<NvFault> faults;
};

struct NvEntry {
    uint32_t type;
    NvTlv tlv;
};

class NvStore
{
  public:
    explicit NvStore(NvSetup setup) : setup_(std::move(setup)) {}

    // The firmware side; a test changes it in place.
    NvSetup &setup() { return setup_; }
    // False (and nothing added) for a status that is no register error status.
    bool add_fault(const NvFault &fault);

    // The NV area, in the order its TLVs were first written; each call takes the device lock.
    std::vector<NvEntry> stored(Device &dev);
    bool store(Device &dev, uint32_t type, const NvTlv &tlv);
    // Several TLVs in one step (a later one of a type wins, an all-ports TLV standing for each of
    // its ports): all of them written, or none (also when one is too long).
    bool store_all(Device &dev, const std::vector<NvEntry> &entries);
    // The TLV out of the NV area (for a word for all ports or hosts, each it stands for); false when
    // the device has none it stands for.
    bool erase(Device &dev, uint32_t type);
    bool erase_all(Device &dev);
    // What an NVDA read of the kind answers; false when it answers no data (status 8, or 7 for a
    // word for all ports or hosts whose TLVs differ).
    bool read(Device &dev, uint32_t type, NvKind kind, NvTlv &out);
    // The words a TLV of the type is kept under (sim_nv_type.h), on this device.
    std::vector<uint32_t> members(uint32_t type) const;

    // The register engine's handler: the register's data area in place, big-endian; returns the
    // register status.
    uint8_t serve(Device &dev, uint16_t reg_id, uint8_t method, uint8_t *data, size_t len);

    // The reset level of the last MFRL set, 0 before any.
    uint8_t reset_level() const { return reset_level_; }

  private:
    struct Access {
        uint8_t method;
        uint8_t *data;
        size_t len;
        std::optional<NvFault> fault;  // the fault this access met
    };
    // The register status a fault answers instead (0: serve the access, perhaps altered).
    uint8_t fault_status(uint16_t reg_id, Access &a, std::optional<uint32_t> type = std::nullopt);
    const NvKnownTlv *known(uint32_t type) const;
    // Whether the firmware lets every TLV the type stands for be written (or read).
    bool allows(uint32_t type, bool write) const;
    // The register status of a read and its answer.
    uint8_t read_status(Device &dev, uint32_t type, NvKind kind, NvTlv &out);
    // One word's answer: the NV area's TLV, the value in force or the default.
    bool read_one(Device &dev, uint32_t type, NvKind kind, NvTlv &out);
    uint8_t serve_register(Device &dev, uint16_t reg_id, Access &a);
    uint8_t serve_nvda(Device &dev, Access &a);
    uint8_t serve_nvdi(Device &dev, Access &a);
    uint8_t serve_nvia(Device &dev, Access &a);
    uint8_t serve_nvqc(Device &dev, Access &a);
    uint8_t serve_nvqgc(Access &a);
    uint8_t serve_mnvgn(Device &dev, Access &a);
    uint8_t serve_mfrl(Access &a);
    uint8_t serve_mqis(Access &a);

    NvSetup setup_;
    uint8_t reset_level_ = 0;
};

// Null when the device carries no NV store (no ICMD firmware).
NvStore *nv_store_of(Device &dev);
// Attaches the store to the register engine of a device whose firmware has ICMD, when the setup is
// present; from attach_standard_units.
void attach_nv_store(Device &dev, const NvSetup &setup);

// The configuration lines above: whether a keyword is one of them, and reading one into a setup (the
// device label, words[1], already resolved by the caller). False with a message on a bad line.
bool is_nv_directive(const std::string &keyword);
bool parse_nv_directive(const std::vector<std::string> &words, NvSetup &setup, std::string &err);

}  // namespace sim

#endif

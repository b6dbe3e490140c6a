// The component update unit of a fifth-generation device, as its firmware answers for it through the
// register engine: MCAM (which registers the firmware offers), MCQS (the component list), MCQI (a
// component's capabilities and version), MCC (the update state machine) and MCDA (component data,
// 128 bytes at most an access).
//
// The state machine: IDLE -LOCK-> LOCKED -UPDATE_COMPONENT-> INITIALIZE (for init_polls MCC queries)
// -> DOWNLOAD -MCDA chunks, in order, up to the announced size-> -VERIFY-> LOCKED -ACTIVATE-> LOCKED
// -RELEASE-> IDLE. CANCEL drops what was received and goes back to LOCKED; FORCE_HANDLE_RELEASE to
// IDLE. READ_COMPONENT and READ_PENDING_COMPONENT go to UPLOAD, where MCDA gets serve the component's
// last verified bytes. Every command but LOCK must carry the handle the lock granted; a wrong handle,
// a command in the wrong state or an MCDA chunk out of order, too long or beyond the size is answered
// with status 7 (bad parameter), the state unchanged.
//
// Byte order: MCDA data words are big-endian on the wire and the host sends each 32-bit word of the
// component in its own (little-endian) order, so every group of four component bytes arrives
// reversed; the unit turns each group back. At VERIFY the received component, in file order and cut
// to its size, is kept as the device blob "fw-component-<identifier>", so a test in another process
// compares it with the file it sent. ACTIVATE of an NV configuration file (component 5) stores its
// configuration TLVs (every TLV but those of class 6 and the QRVN ID TLV 0x10e) in the device's NV
// store as next-boot values, all in one write of the store, as the firmware takes the file whole;
// when that store fails (a TLV longer than the store holds, a failed write) ACTIVATE answers status
// 0x70, the state unchanged, and nothing of the file is stored.
//
// Configuration lines (see sim_config.h), each naming the label of an earlier device line:
//
//   fw_update <device> [init_polls=N] [lock_busy=N] [mcdd=0|1] [mirc=0|1] [handle=N]
//       The unit is present; MCAM offers MCQS, MCQI, MCC, MCDA, MQIS and MGIR (and MCDD, MIRC when
//       asked). init_polls: MCC queries that still show INITIALIZE after UPDATE_COMPONENT (1 when not
//       given); lock_busy: MCC accesses answered busy before each granted lock; handle: the update
//       handle the firmware grants (0x5a5a by default).
//   fw_component <device> <identifier> [max_size=N] [rd=0|1] [signed=0|1]
//       A component the firmware lists, in line order (index 0 first).
//   fw_fault <device> <instruction> [status=N|busy] [error=N] [skip=N] [count=N]
//       <instruction> is the MCC instruction number, or mcda. status= answers that register status
//       instead of serving the access; error= answers status 7 with that MCC error_code in the reply.
//       The fault lets `skip` matching accesses pass, then hits `count` of them (1 when not given; 0:
//       every later one).
#ifndef SIM_SIM_FW_UPDATE_H
#define SIM_SIM_FW_UPDATE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_fault_line.h"

namespace sim
{

constexpr uint16_t REG_ID_MCQS = 0x9060;
constexpr uint16_t REG_ID_MCQI = 0x9061;
constexpr uint16_t REG_ID_MCC = 0x9062;
constexpr uint16_t REG_ID_MCDA = 0x9063;
constexpr uint16_t REG_ID_MCAM = 0x907f;

struct FwComponentSpec {
    uint16_t identifier = 0;
    uint32_t max_size = 1 << 20;
    bool rd_en = true;
    bool signed_only = false;
};

struct FwUpdateFault : FaultRule {
    int instruction = -1;  // an MCC instruction; -1 for MCDA
    unsigned error_code = 0;
};

struct FwUpdateSetup {
    bool present = false;
    unsigned init_polls = 1;
    unsigned lock_busy = 0;
    bool mcdd = false;
    bool mirc = false;
    uint32_t handle = 0x5a5a;
    std::vector<FwComponentSpec> components;
    std::vector<FwUpdateFault> faults;
};

class FwUpdateUnit
{
  public:
    explicit FwUpdateUnit(FwUpdateSetup setup) : setup_(std::move(setup)), busy_left_(setup_.lock_busy) {}

    FwUpdateSetup &setup() { return setup_; }
    uint8_t state() const { return state_; }
    // The MCC instructions served, in order (queries included as 0).
    const std::vector<uint8_t> &commands() const { return commands_; }
    // The ACTIVATE commands that succeeded.
    unsigned activations() const { return activations_; }

    uint8_t serve(Device &dev, uint16_t reg_id, uint8_t method, uint8_t *data, size_t len);

  private:
    uint8_t serve_mcam(uint8_t *data, size_t len);
    uint8_t serve_mcqs(uint8_t *data, size_t len);
    uint8_t serve_mcqi(Device &dev, uint8_t *data, size_t len);
    uint8_t serve_mcc(Device &dev, uint8_t method, uint8_t *data, size_t len);
    uint8_t serve_mcda(Device &dev, uint8_t method, uint8_t *data, size_t len);
    uint8_t command(Device &dev, uint8_t instruction, uint16_t index, uint32_t size);
    bool take_fault(int instruction, FwUpdateFault &hit);

    FwUpdateSetup setup_;
    uint8_t state_ = 0;
    uint32_t granted_ = 0;  // the handle of the lock held, 0 when none
    unsigned busy_left_ = 0;
    unsigned polls_left_ = 0;
    int component_ = -1;  // index into setup_.components of the component being handled
    uint32_t size_ = 0;
    std::vector<uint8_t> received_;
    std::vector<uint8_t> upload_;
    std::vector<uint8_t> commands_;
    unsigned activations_ = 0;
};

// Null when the device carries no component update unit.
FwUpdateUnit *fw_update_of(Device &dev);
// Attaches the unit to the register engine of a device whose firmware has ICMD, when present.
void attach_fw_update(Device &dev, const FwUpdateSetup &setup);
// What the firmware takes from an activated NV configuration file (the bytes as sent): its
// configuration TLVs become next-boot values in the device's NV store, when it has one. False,
// nothing stored, when the store fails (a TLV it cannot hold, a failed write).
bool apply_nv_config(Device &dev, const std::string &file);
// The name of the blob a verified component is kept in.
std::string fw_component_blob(uint16_t identifier);

bool is_fw_update_directive(const std::string &keyword);
bool parse_fw_update_directive(const std::vector<std::string> &words, FwUpdateSetup &setup, std::string &err);

}  // namespace sim

#endif

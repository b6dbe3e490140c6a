// The firmware's register engine: answers register-access frames (an OperationTlv, a reg_tlv
// header and the register data, big-endian) from byte images it keeps per register id, or through
// the handler of a unit that models the register (the NV store). The images persist with the
// device, so a set in one process is seen by a get in the next.
#ifndef SIM_SIM_REG_ENGINE_H
#define SIM_SIM_REG_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <vector>

#include "sim/sim_device.h"
#include "wire/reg_access_defs.h"

namespace sim
{

class RegisterEngine
{
  public:
    struct Access {
        uint16_t reg_id;
        uint8_t method;
        uint8_t status;
        size_t data_len;  // data bytes the frame's reg_tlv announced
    };

    // A register a unit models itself: it gets the method and the frame's data area (big-endian, as
    // long as the frame announced) to answer in place, and returns the register status.
    using Handler = std::function<uint8_t(Device &, uint8_t method, uint8_t *data, size_t data_len)>;

    // Answers the frame in place; `len` is the mailbox size that holds it.
    void serve(Device &dev, uint8_t *frame, size_t len);

    // Registers with a handler are answered by it; every other one from its image.
    void set_handler(uint16_t reg_id, Handler handler) { handlers_[reg_id] = std::move(handler); }
    // The handler a unit installed, or an empty one; a unit that adds to a register another unit
    // answers calls it first.
    Handler handler(uint16_t reg_id) const;
    // The answer of a register without a handler: a set keeps the data as its image, a get reads
    // the image back (zero past it).
    uint8_t answer_from_image(Device &dev, uint16_t reg_id, uint8_t method, uint8_t *data, size_t data_len);

    std::vector<uint8_t> image(Device &dev, uint16_t reg_id);
    bool set_image(Device &dev, uint16_t reg_id, const std::vector<uint8_t> &bytes);
    // A register answering a status of 1..0x7f instead of its image; 0 lets it answer again.
    void force_status(uint16_t reg_id, uint8_t status);

    // Oldest first: the latest kUnitLogLimit at most (sim_log.h).
    const std::vector<Access> &accesses() const { return accesses_; }
    void clear_accesses() { accesses_.clear(); }

  private:
    uint8_t answer(Device &dev, uint16_t reg_id, uint8_t method, uint8_t *data, size_t data_len);

    std::map<uint16_t, uint8_t> forced_;
    std::map<uint16_t, Handler> handlers_;
    std::vector<Access> accesses_;
};

}  // namespace sim

#endif

// The simulated device's in-band port: the management datagrams a device answers over the
// fabric, decoded with this model's own offsets. cr-space by the vendor SMP attribute 0xff50 and
// the vendor GMP (class 0x09, attribute 0x50), register frames by SMP 0xff52 and register chunks
// by GMP (class 0x0a, attribute 0x51), the semaphore 0xff53, the capability attribute 0x17, the
// software reset 0x12, NodeInfo and SwitchInfo. Knobs make a path fail or answer a status.
// Under a swept access fault a MAD the device does not answer is lost (null): a cr-space MAD
// whose word access fails, and any other MAD, which the firmware answers as one icmd access.
#ifndef SIM_SIM_INBAND_H
#define SIM_SIM_INBAND_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "sim/sim_access_fault.h"
#include "sim/sim_device.h"
#include "sim/sim_firmware.h"

namespace sim
{

class InbandPort
{
  public:
    struct Mad {
        bool gmp;
        unsigned method, cls, attr, mod;
    };

    explicit InbandPort(Device &dev) : dev_(dev) {}

    // Knobs.
    bool smp_fails = false, gmp_fails = false;
    int smp_status = 0;           // the MAD status of SMP answers
    uint16_t device_id = 0x1021;  // NodeInfo
    bool enhanced_port0 = false;  // SwitchInfo
    uint32_t caps34 = 0;          // dword 34 of the capability attribute
    std::vector<Mad> log;
    std::vector<unsigned> resets;  // timers of the software resets
    uint32_t sem_key = 0;          // 0: the semaphore is free
    uint32_t next_key = 0x1000;

    uint8_t *smp(bool set, uint8_t *data, unsigned attr, unsigned mod, int *status)
    {
        log.push_back({false, set ? 2u : 1u, 0x81, attr, mod});
        if (smp_fails || (attr != 0xff50 && !firmware_answers()))
            return nullptr;
        *status = smp_status;
        switch (attr) {
            case 0xff50:
                if (!cr(data + 8, (mod & 0xffff) | (mod >> 24) << 16, mod >> 16 & 0x3f, set))
                    return nullptr;
                break;
            case 0xff52:
                if (Firmware *fw = firmware_of(dev_))
                    fw->registers().serve(dev_, data, 64);
                break;
            case 0xff53:
                semaphore(data, set);
                break;
            case 0x11:
                memset(data, 0, 64);
                data[32] = uint8_t(device_id >> 8);
                data[33] = uint8_t(device_id);
                break;
            case 0x12:
                memset(data, 0, 64);
                data[16] = enhanced_port0 ? 0x08 : 0;
                break;
            default:
                return nullptr;
        }
        return data;
    }

    uint8_t *vendor(uint8_t *data, unsigned method, unsigned cls, unsigned attr, unsigned mod)
    {
        log.push_back({true, method, cls, attr, mod});
        bool cr_space = cls == 0x09 && attr == 0x50;
        if (gmp_fails || (!cr_space && !firmware_answers()))
            return nullptr;
        if (cr_space) {
            if (!cr(data + 8, (mod & 0xffff) | (mod >> 24) << 16, mod >> 16 & 0xff, method == 2))
                return nullptr;
        } else if (cls == 0x0a && attr == 0x17) {
            memset(data, 0, 232);
            put32(data + 136, caps34);
        } else if (cls == 0x0a && attr == 0x12) {
            resets.push_back(mod);
        } else if (cls == 0x0a && attr == 0x51) {
            Firmware *fw = firmware_of(dev_);
            std::vector<uint8_t> image =
                fw ? fw->registers().image(dev_, uint16_t(mod)) : std::vector<uint8_t>();
            size_t at = size_t(data[8] << 8 | data[9]) * 220;
            for (size_t i = 0; i < 220; i++)
                data[12 + i] = at + i < image.size() ? image[at + i] : 0;
        } else {
            return nullptr;
        }
        return data;
    }

  private:
    static void put32(uint8_t *p, uint32_t v)
    {
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
    }
    static uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

    // False when a word access fails: the device sends no answer.
    bool cr(uint8_t *words, uint32_t addr, unsigned count, bool write)
    {
        for (unsigned i = 0; i < count; i++) {
            uint32_t v = 0;
            if (write) {
                if (!dev_.write(SPACE_CR, addr + 4 * i, get32(words + 4 * i)))
                    return false;
            } else {
                if (!dev_.read(SPACE_CR, addr + 4 * i, v))
                    return false;
                put32(words + 4 * i, v);
            }
        }
        return true;
    }

    // The firmware answers every MAD but the cr-space ones: one icmd access each.
    bool firmware_answers()
    {
        Device::Lock guard(dev_);
        return guard.held() && dev_.note_access(AccessKind::ICMD);
    }

    // The record: operation in byte 5, key in bytes 8-11; the answer says the device has the
    // semaphore (byte 3) and gives the key, 0 when another holder has it.
    void semaphore(uint8_t *data, bool set)
    {
        data[3] = 1;
        if (!set)
            return;
        uint8_t op = data[5] & 0x3;
        uint32_t key = get32(data + 8);
        if (op == 1) {
            bool taken = sem_key == 0;
            if (taken)
                sem_key = next_key++;
            put32(data + 8, taken ? sem_key : 0);
        } else if (op == 2) {
            put32(data + 8, key == sem_key ? sem_key : 0);
        } else if (op == 3 && key == sem_key) {
            sem_key = 0;
            put32(data + 8, 0);
        }
    }

    Device &dev_;
};

}  // namespace sim

#endif

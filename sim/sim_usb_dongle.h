// The USB-to-I2C dongle as its device file's usbfs requests reach it: a command on bulk OUT
// endpoint 2, its answer on bulk IN endpoint 0x84, in front of an I2C bus of byte memories
// addressed by register offset. Knobs set the status byte and cut the answer short.
#ifndef SIM_SIM_USB_DONGLE_H
#define SIM_SIM_USB_DONGLE_H

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <map>
#include <vector>

namespace sim
{

class UsbDongle
{
  public:
    uint8_t status = 0;                                  // the answer's last byte
    int short_answer = -1;                               // bytes of the next answers, when >= 0
    std::vector<uint8_t> scan_reply;                     // bus addresses the scan reports
    std::map<uint8_t, std::map<uint32_t, uint8_t>> bus;  // 7-bit address -> register -> byte
    std::vector<std::vector<uint8_t>> commands;
    int claimed = 0;

    // As a usbfs request: the claim and release take an interface number, a bulk transfer a
    // record {endpoint, length, time-out, data}.
    int request(unsigned long req, void *arg)
    {
        if (req == 0x8004550FUL || req == 0x80045510UL) {
            claimed += req == 0x8004550FUL ? 1 : -1;
            return 0;
        }
        if (req != 0xC0185502UL) {
            errno = ENOTTY;
            return -1;
        }
        uint32_t ep, len;
        void *data;
        memcpy(&ep, arg, 4);
        memcpy(&len, static_cast<uint8_t *>(arg) + 4, 4);
        memcpy(&data, static_cast<uint8_t *>(arg) + 16, sizeof data);
        uint8_t *p = static_cast<uint8_t *>(data);
        if (ep == 2) {
            commands.emplace_back(p, p + len);
            run(commands.back());
            return int(len);
        }
        if (ep != 0x84) {
            errno = EINVAL;
            return -1;
        }
        size_t n = answer_.size() < len ? answer_.size() : len;
        if (short_answer >= 0 && size_t(short_answer) < n)
            n = size_t(short_answer);
        memcpy(p, answer_.data(), n);
        if (n == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        return int(n);
    }

  private:
    uint32_t reg_of(const uint8_t *bytes, int n)
    {
        uint32_t r = 0;
        for (int i = 0; i < n; i++)
            r = r << 8 | bytes[i];
        return r;
    }

    void run(const std::vector<uint8_t> &c)
    {
        answer_.clear();
        if (c.empty())
            return;
        if (c[0] == 1 && c.size() >= 4) {
            int n = c[1];
            uint8_t addr = uint8_t((n ? c[2] : c[2]) >> 1);
            uint32_t reg = n ? reg_of(&c[3], n) : 0;
            uint8_t len = c.back();
            for (uint8_t i = 0; i < len; i++)
                answer_.push_back(bus[addr][reg + i]);
            answer_.push_back(status);
        } else if (c[0] == 2 && c.size() >= 4) {
            int n = c[1];
            uint8_t addr = uint8_t(c[2] >> 1);
            uint32_t reg = reg_of(&c[3], n);
            size_t at = size_t(3 + n);
            uint8_t len = at < c.size() ? c[at] : 0;
            for (uint8_t i = 0; i < len && at + 1 + i < c.size(); i++)
                bus[addr][reg + i] = c[at + 1 + i];
            answer_.push_back(status);
        } else if (c[0] == 3) {
            answer_ = scan_reply;
        } else if (c[0] == 11) {
            answer_ = {0x5a, 0, 0, 0, status};
        }
    }

    std::vector<uint8_t> answer_;
};

}  // namespace sim

#endif

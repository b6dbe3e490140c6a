/*
 * Answers the MTMP register from a table of sensors that can be filled in after attachment.
 * attach_thermal puts the table in an anchor unit, where thermal_of finds it, and installs a
 * handler on the firmware's register engine. The handler looks at the table on each access, so
 * sensors added later take effect at once.
 */
#include "sim/sim_thermal.h"

#include <string.h>

#include <memory>
#include <vector>

#include "sim/sim_firmware.h"
#include "sim/sim_wire.h"

namespace sim
{

namespace
{

constexpr uint32_t SPACE_THERMAL = 0x1fb;  // where the state's anchor sits
constexpr uint8_t kBadParameter = 0x7;
constexpr uint8_t kInternalError = 0x70;
constexpr uint8_t kMethodSet = 2;

// MTMP's fields (MSB-first bit offsets of its 32-byte image).
constexpr WireField kSensorIndex{20, 12};
// Bit 48 with width 16 is bytes 6 and 7 of the image.
constexpr WireField kTemperature{48, 16};
constexpr WireField kMaxTemperature{80, 16};
constexpr WireField kThresholdHi{112, 16};
constexpr WireField kThresholdLo{144, 16};
constexpr WireField kNameHi{192, 32};
constexpr WireField kNameLo{224, 32};
constexpr size_t kMtmpBytes = 32;

class ThermalAnchor : public Unit
{
  public:
    const char *name() const override { return "thermal_sensors"; }
    ThermalState state;
};

// Packs four characters, first one highest, with zeros past the end: "abc" from 0 gives
// 0x61626300.
uint32_t name_word(const std::string &name, size_t from)
{
    uint32_t w = 0;
    for (size_t i = 0; i < 4; i++)
        w = w << 8 | uint8_t(from + i < name.size() ? name[from + i] : 0);
    return w;
}

}  // namespace

ThermalState *thermal_of(Device &dev)
{
    auto *anchor = dynamic_cast<ThermalAnchor *>(dev.unit_at(SPACE_THERMAL, 0));
    return anchor ? &anchor->state : nullptr;
}

void attach_thermal(Device &dev, const DeviceSpec &)
{
    Firmware *fw = firmware_of(dev);
    // No anchor is attached in this case, so thermal_of returns null.
    if (fw == nullptr || !fw->layout().icmd)
        return;
    auto anchor = std::make_shared<ThermalAnchor>();
    // The handler keeps this bare pointer and the firmware's, so both objects must live as long as
    // the handler can be called.
    ThermalState *s = &anchor->state;
    dev.attach(SPACE_THERMAL, 0, 4, anchor);
    Firmware *f = fw;
    fw->registers().set_handler(
        REG_ID_MTMP, [s, f](Device &d, uint8_t method, uint8_t *data, size_t len) -> uint8_t {
            // Without sensors of its own the model keeps MTMP a plain register image.
            if (s->sensors.empty()) {
                if (method == kMethodSet)
                    return f->registers().set_image(d, REG_ID_MTMP, std::vector<uint8_t>(data, data + len))
                               ? 0
                               : kInternalError;
                std::vector<uint8_t> img = f->registers().image(d, REG_ID_MTMP);
                memset(data, 0, len);
                if (!img.empty())
                    memcpy(data, img.data(), img.size() < len ? img.size() : len);
                return 0;
            }
            WireImage w(kMtmpBytes, data, len);
            // The index comes from the request itself. An unknown one returns before anything is
            // written to the data.
            auto it = s->sensors.find(uint16_t(w.get(kSensorIndex)));
            if (it == s->sensors.end())
                return kBadParameter;
            const ThermalSensor &t = it->second;
            // The cast keeps a negative reading within its 16 bits: -8, one degree below zero, is
            // sent as 0xfff8.
            w.set(kTemperature, uint16_t(t.temperature));
            w.set(kMaxTemperature, uint16_t(t.maximum));
            w.set(kThresholdHi, t.threshold_hi);
            w.set(kThresholdLo, t.threshold_lo);
            w.set(kNameHi, name_word(t.name, 0));
            w.set(kNameLo, name_word(t.name, 4));
            w.answer(data, len);
            return 0;
        });
}

}  // namespace sim

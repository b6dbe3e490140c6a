// A register's wire image as the model reads and writes it: fields at MSB-first bit offsets
// (bit 0 is the most significant bit of byte 0), big-endian, taken from the register tables by
// the model itself, never through the product's layouts.
#ifndef SIM_SIM_WIRE_H
#define SIM_SIM_WIRE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace sim
{

struct WireField {
    unsigned offset;  // MSB-first bit offset
    unsigned width;   // 1 to 32 bits
};

class WireImage
{
  public:
    explicit WireImage(size_t size) : bytes_(size, 0) {}
    // What the frame carries of a request; what it does not carry reads as zero.
    WireImage(size_t size, const uint8_t *data, size_t len);

    uint32_t get(WireField f, unsigned base_byte = 0) const;
    void set(WireField f, uint32_t value, unsigned base_byte = 0);
    uint8_t *at(size_t byte) { return bytes_.data() + byte; }
    const uint8_t *at(size_t byte) const { return bytes_.data() + byte; }
    size_t size() const { return bytes_.size(); }
    // An answer overwrites the whole area the frame announced, zero past the image.
    void answer(uint8_t *data, size_t len) const;

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace sim

#endif

// Bounded access to a TLV's data bytes. The layout runtime checks nothing, and the positions here come
// from the parameter database, so every access is checked against the data's length first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Throws QvrcfgException when count bytes from byte first do not lie inside the buffer.
void tlvCheckBytes(const std::vector<uint8_t> &buffer, size_t first, size_t count);
// A field of 0 to 32 bits at an MSB-first bit position; width 0 writes nothing and reads 0.
void tlvPutBits(std::vector<uint8_t> &buffer, uint32_t bitPos, uint32_t width, uint32_t value);
uint32_t tlvGetBits(const std::vector<uint8_t> &buffer, uint32_t bitPos, uint32_t width);

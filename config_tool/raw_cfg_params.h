// RawCfgParams5thGen: one raw TLV of a raw TLV file on its way to a device: the words as given and the
// NVDA record they unpack to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config_base/err_msg.h"
#include "device_access/vdra.h"
#include "layouts/common/common_layouts.h"

class RawCfgParams5thGen : public ErrMsg
{
  public:
    // The 12-byte header and 256 data bytes.
    static const uint32_t kMaxTlvSize = tools_open_nvda_SIZE;
    // The writer id raw TLVs are written with, whatever their header says.
    static const uint8_t kSetRawWriterId = 12;
    enum { kErrorSetOnDevice = 1, kErrorSize = 10 };

    RawCfgParams5thGen();

    // Keeps the words (each the big-endian value of four TLV bytes) and unpacks them; 0 or kErrorSize.
    int setRawData(const std::vector<uint32_t> &words);
    // NVDA set of the unpacked record; 0 or kErrorSetOnDevice.
    int setOnDevice(mfile *mf);
    std::string dumpText() const;

    const tools_open_nvda &getNvda() const { return nvda; }

  private:
    std::vector<uint32_t> words;
    tools_open_nvda nvda;
};

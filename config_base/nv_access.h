// The device side of the utilities: the three NV register transactions through which every TLV of a
// fifth-generation device is read, written, probed and reset, and the reading of the device's model
// name and description. Every register access runs inside the deferred-signal guard.
//
// TLV type values are plain numbers, class code in bits 31..24 (see config_model/tlv_type.h); they go
// into the layouts' tlv_type_dw member unchanged, which packs them most significant byte first.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "device_access/vdra.h"
#include "layouts/common/common_layouts.h"

enum RegAccessMethod { REG_ACCESS_GET = 1, REG_ACCESS_SET = 2 };
enum NvReadKind { NV_READ_NEXT = 0, NV_READ_CURRENT = 1, NV_READ_DEFAULT = 2 };

// The data bytes an NVDA register carries.
const uint16_t kNvdaDataSize = sizeof(tools_open_nvda::data);
// The writer id this program writes with.
const uint8_t kSormatWriterId = 9;

// A test seam, null in the program: runs before every NVDA transaction of nvAccessData, between
// two device accesses, with its TLV type and method.
struct NvAccessHooks {
    void (*beforeAccess)(uint32_t tlvType, int method);
};
extern NvAccessHooks nvAccessHooks;

// One NVDA transaction: method 1 get or 2 set, kind 1 current, 2 default, other next boot. On success
// the first length bytes of the answer are copied back into the buffer. A length above the register's
// 256 data bytes is refused with ME_BAD_PARAMS before anything is sent.
int nvAccessData(mfile *mf, uint8_t *buffer, uint16_t length, uint32_t tlvType, int method, int kind);
// One TLV's next-boot data with the header fields that travel with it, as a read answers them and
// a write puts them back.
struct NvTlvImage {
    uint32_t type = 0;
    uint8_t writerId = 0;
    uint8_t writerHostId = 0;
    uint8_t version = 0;
    bool rdEn = false;
    bool overEn = false;
    std::vector<uint8_t> data;
};
// NVDA get of the next-boot data with its header; the data is as long as the answer's header says.
// In-band, where the answer must fit a MAD, only inbandLength bytes are asked for.
int nvReadImage(mfile *mf, uint32_t tlvType, uint16_t inbandLength, NvTlvImage &image);
// NVDA set of an image with its own writer ids, version and enable bits.
int nvWriteImage(mfile *mf, const NvTlvImage &image);
// The types of every TLV stored in the NV area, by an MNVGN walk; false when the device cannot tell
// (no walk, or one that fails or loops).
bool nvStoredTypes(mfile *mf, std::set<uint32_t> &types);

// Whether a type word is one for all ports, all hosts or all functions (classes 129, 131, 67, 195),
// which the device keeps as the per-port or per-host TLVs of its index.
bool nvTypeIsForAll(uint32_t tlvType);
// Whether the per-port or per-host TLV `tlvType` is one of those a word for all ports, hosts or
// functions stands for: the same index, and the port, host or function the word names unless it
// is one it names for all.
bool nvTypeCovers(uint32_t forAll, uint32_t tlvType);

// One NVQC get; the outputs are written only on success.
int nvQueryCaps(mfile *mf, uint32_t tlvType, bool &readSupported, bool &writeSupported, uint32_t &version);
// One NVDI set: the TLV goes back to its default.
int nvInvalidate(mfile *mf, uint32_t tlvType);

// Kind 0 the model name, 1 the description, read through MQIS in pieces of 8 bytes; false when the
// device cannot be opened, the register fails, an answer brings no bytes or the text is empty.
bool readDeviceInfoString(const std::string &deviceName, int kind, std::string &text);

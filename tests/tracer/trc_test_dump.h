// Builds trace dump files for the tests: the header through the generated layout, the
// optional crspace-chooser section and the events, with event words made from their fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "layouts/common/common_layouts.h"

namespace trc_test
{

// Where the fields of an event lie for a device type, as the tests know it.
struct EventBits {
    uint32_t ts_offset;
    uint32_t lost_offset;
    uint32_t data_offset;
    uint32_t data_width;
    uint32_t id_offset;
};

inline EventBits bits_of_type(uint32_t type)
{
    switch (type) {
        case 1:
        case 2:
        case 11:
            return {0, 7, 8, 48, 56};
        case 9:
            return {0, 7, 8, 47, 55};  // the top data bit is the lowest id bit; the tests leave it clear
        case 12:
        case 16:
            return {56, 63, 0, 46, 46};
        case 14:
            return {56, 63, 0, 45, 45};
        default:
            return {56, 63, 0, 48, 48};
    }
}

inline uint64_t mask(uint32_t width)
{
    return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
}

// An ordinary event: id, 7-bit short timestamp, data bits and the lost bit.
inline uint64_t make_event(uint32_t type, uint32_t id, uint32_t short_ts, uint64_t data, bool lost = false)
{
    EventBits b = bits_of_type(type);
    return (uint64_t{id} << b.id_offset) | ((data & mask(b.data_width)) << b.data_offset) |
           (uint64_t{short_ts & 0x7f} << b.ts_offset) | (uint64_t{lost} << b.lost_offset);
}

// A timestamp event that carries the full timestamp `full`.
inline uint64_t make_ts_event(uint32_t type, uint32_t id, uint64_t full)
{
    EventBits b = bits_of_type(type);
    if (b.ts_offset == 0) {
        return (uint64_t{id} << b.id_offset) | (full & mask(b.id_offset));
    }
    uint32_t width = type == 12 || type == 16 ? 45 : type == 14 ? 44 : 47;
    return (uint64_t{id} << b.id_offset) | ((full >> 8) & mask(width)) | ((full & 0xff) << 56);
}

// A steady run of count events on device type 17: every eighth a timestamp event `step` cycles
// after the one before (the first at first + step), the others event(i, short timestamp), a few
// cycles after their timestamp event.
template <typename Event>
std::vector<uint64_t> steady_events(uint32_t count, uint64_t first, uint64_t step, Event event)
{
    std::vector<uint64_t> events;
    events.reserve(count);
    uint64_t full = first;
    for (uint32_t i = 0; i < count; i++) {
        if (i % 8 == 0) {
            full += step;
            events.push_back(make_ts_event(17, 255, full));
        } else {
            events.push_back(event(i, uint32_t(full + i % 8) & 0x7f));
        }
    }
    return events;
}

struct DumpSpec {
    uint32_t device_type = 17;
    uint32_t dev_freq = 1000;
    uint32_t chunk_size = 8;
    uint32_t ts_event_id = 255;
    uint32_t ver_major = 2;
    uint32_t ver_minor = 8080;
    uint8_t trc_mode = 0;
    uint8_t mem_mode = 0;
    bool dynamic = false;
    std::map<int, std::string> hashes;
    std::vector<uint32_t> cr_cf; /* written as the 4096-word section when not empty */
    std::vector<uint64_t> events;
    int64_t event_num = -1; /* the count written to the header; -1: the number of events */
    std::string signature = std::string("Qvr\0", 4);
};

inline std::string dump_bytes(const DumpSpec &spec)
{
    tools_trelvik_dump_header_dynamic header;
    memset(&header, 0, sizeof(header));
    tools_trelvik_dump_header &h = header.common_header;
    memcpy(h.signature, spec.signature.data(), spec.signature.size() < 4 ? spec.signature.size() : 4);
    h.ver_major = spec.ver_major;
    h.ver_minor = spec.ver_minor;
    h.dev_freq = spec.dev_freq;
    h.qvr_device_type = spec.device_type;
    h.event_num = spec.event_num >= 0 ? uint32_t(spec.event_num) : uint32_t(spec.events.size());
    h.chunk_size = spec.chunk_size;
    h.ts_event_id = spec.ts_event_id;
    h.is_cr_cf_included = spec.cr_cf.empty() ? 0 : 1;
    h.trc_mode = spec.trc_mode;
    h.mem_mode = spec.mem_mode;
    h.is_dynamic_db = spec.dynamic ? 1 : 0;
    for (const auto &entry : spec.hashes) {
        memcpy(header.events_mapping[entry.first].hash, entry.second.data(),
               entry.second.size() < 64 ? entry.second.size() : 64);
    }
    std::string bytes(tools_trelvik_dump_header_dynamic_size(), '\0');
    tools_trelvik_dump_header_dynamic_pack(&header, reinterpret_cast<uint8_t *>(&bytes[0]));
    if (!spec.cr_cf.empty() || spec.ver_minor < 8080) {
        for (size_t i = 0; i < 4096; i++) {
            uint32_t v = i < spec.cr_cf.size() ? spec.cr_cf[i] : 0;
            const char word[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            bytes.append(word, 4);
        }
    }
    for (uint64_t e : spec.events) {
        for (int i = 0; i < 8; i++) {
            bytes.push_back(char(e >> (8 * i)));
        }
    }
    return bytes;
}

inline void write_dump(const std::string &path, const DumpSpec &spec)
{
    std::ofstream(path, std::ios::binary) << dump_bytes(spec);
}

}  // namespace trc_test

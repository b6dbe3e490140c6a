#include "device_services/icmd_orvik.h"

#include <string.h>

#include "device_services/icmd_run.h"
#include "layouts/orvik/orvik_layouts.h"

namespace
{

constexpr int OP_ACCESS_ICM_LINE = 0x8000;
constexpr int OP_ACCESS_ICM_CTX = 0x8001;
constexpr int OP_READ_Q_ENTRY = 0x8003;
constexpr int OP_GET_IRISC_HEART_BEAT = 0x8004;
constexpr int OP_GET_BOOT_STAGE = 0x8005;
constexpr int OP_GET_LINK_LEDS = 0x8006;
constexpr int OP_READ_RX_SLICE_PACKET = 0x8008;
constexpr int OP_READ_G_RSE_SLICE_DESC = 0x8009;
constexpr int OP_READ_SX_WQ_BUFFER = 0x8010;
constexpr int OP_READ_ICM_DUMMY_ADDR = 0x8012;
constexpr int OP_GET_ICM_RES_PROP = 0x8015;
constexpr int OP_SET_PORT_SNIFFER = 0xc002;

constexpr uint32_t kLineWords = 16;

// An answer-only command: nothing is written to the mailbox before the go bit.
template <typename T>
icmd_cmd_status run_output_only(mfile *mf, int opcode, T *record, uint32_t size,
                                void (*unpack)(T *, const uint8_t *))
{
    return icmd_run(
        mf, opcode, size, 1, [](uint8_t *) {}, [&](const uint8_t *b) { unpack(record, b); });
}

}  // namespace

icmd_cmd_status icmd_orvik_access_icm_line(mfile *mf, orvik_icmd_access_icm_line *record)
{
    return icmd_run_record(mf, OP_ACCESS_ICM_LINE, record, orvik_icmd_access_icm_line_SIZE,
                           orvik_icmd_access_icm_line_pack, orvik_icmd_access_icm_line_unpack);
}

icmd_cmd_status icmd_orvik_read_icm_lines(mfile *mf, uint64_t address, uint32_t count, uint8_t *out)
{
    if (address % ICMD_ORVIK_ICM_LINE_BYTES != 0 || count % ICMD_ORVIK_ICM_LINE_BYTES != 0) {
        return ICMD_STATUS_BAD_PARAM;
    }
    for (uint32_t offset = 0; offset < count; offset += ICMD_ORVIK_ICM_LINE_BYTES) {
        auto *line =
            static_cast<orvik_icmd_access_icm_line *>(icmd_zalloc(sizeof(orvik_icmd_access_icm_line)));
        if (line == nullptr) {
            return ICMD_STATUS_NO_MEMORY;
        }
        line->rw_ = 1;
        line->addr = address + offset;
        icmd_cmd_status rc = icmd_orvik_access_icm_line(mf, line);
        if (rc == ICMD_STATUS_OK) {
            memcpy(out + offset, line->data, kLineWords * 4);
        }
        free(line);
        if (rc != ICMD_STATUS_OK) {
            return rc;
        }
    }
    return ICMD_STATUS_OK;
}

icmd_cmd_status icmd_orvik_access_icm_ctx(mfile *mf, int read, uint16_t type, uint32_t gvmi, uint64_t index,
                                          uint32_t size, uint8_t *data)
{
    if (size > ICMD_ORVIK_ICM_CTX_BYTES) {
        return ICMD_STATUS_BAD_PARAM;
    }
    auto *record = static_cast<orvik_icmd_access_icm_ctx *>(icmd_zalloc(sizeof(orvik_icmd_access_icm_ctx)));
    if (record == nullptr) {
        return ICMD_STATUS_NO_MEMORY;
    }
    record->rw_ = read ? 1 : 0;
    record->gvmi = uint16_t(gvmi);
    record->ctx_type = type;
    record->ctx_num = index;
    icmd_cmd_status rc = icmd_run(
        mf, OP_ACCESS_ICM_CTX, ICMD_ORVIK_ICM_CTX_BYTES, 0,
        [&](uint8_t *b) {
            orvik_icmd_access_icm_ctx_pack(record, b);
            if (!read && size != 0) {
                memcpy(b, data, size);  // the context area starts the mailbox
            }
        },
        [&](const uint8_t *b) {
            if (size != 0) {
                memcpy(data, b, size);
            }
        });
    free(record);
    return rc;
}

icmd_cmd_status icmd_orvik_read_icm_ctx(mfile *mf, uint16_t type, uint32_t gvmi, uint64_t index,
                                        uint32_t size, uint8_t *data)
{
    return icmd_orvik_access_icm_ctx(mf, 1, type, gvmi, index, size, data);
}

icmd_cmd_status icmd_orvik_write_icm_ctx(mfile *mf, uint16_t type, uint32_t gvmi, uint64_t index,
                                         uint32_t size, uint8_t *data)
{
    return icmd_orvik_access_icm_ctx(mf, 0, type, gvmi, index, size, data);
}

icmd_cmd_status icmd_orvik_read_q_entry(mfile *mf, orvik_icmd_read_q_entry *record)
{
    return icmd_run_record(mf, OP_READ_Q_ENTRY, record, orvik_icmd_read_q_entry_SIZE,
                           orvik_icmd_read_q_entry_pack, orvik_icmd_read_q_entry_unpack);
}

icmd_cmd_status icmd_orvik_get_irisc_heart_beat(mfile *mf, orvik_icmd_get_irisc_heart_beat *record)
{
    return run_output_only(mf, OP_GET_IRISC_HEART_BEAT, record, orvik_icmd_get_irisc_heart_beat_SIZE,
                           orvik_icmd_get_irisc_heart_beat_unpack);
}

icmd_cmd_status icmd_orvik_get_boot_stage(mfile *mf, orvik_icmd_get_boot_stage *record)
{
    return run_output_only(mf, OP_GET_BOOT_STAGE, record, orvik_icmd_get_boot_stage_SIZE,
                           orvik_icmd_get_boot_stage_unpack);
}

icmd_cmd_status icmd_orvik_get_link_leds(mfile *mf, uint8_t port, orvik_icmd_get_link_leds *record)
{
    record->port_number = port;
    return icmd_run_record(mf, OP_GET_LINK_LEDS, record, orvik_icmd_get_link_leds_SIZE,
                           orvik_icmd_get_link_leds_pack, orvik_icmd_get_link_leds_unpack);
}

icmd_cmd_status icmd_orvik_read_rx_slice_packet(mfile *mf, orvik_icmd_read_rx_slice_packet *record)
{
    return icmd_run_record(mf, OP_READ_RX_SLICE_PACKET, record, orvik_icmd_read_rx_slice_packet_SIZE,
                           orvik_icmd_read_rx_slice_packet_pack, orvik_icmd_read_rx_slice_packet_unpack);
}

icmd_cmd_status icmd_orvik_read_g_rse_slice_desc(mfile *mf, orvik_icmd_read_g_rse_slice_desc *record)
{
    return icmd_run_record(mf, OP_READ_G_RSE_SLICE_DESC, record, orvik_icmd_read_g_rse_slice_desc_SIZE,
                           orvik_icmd_read_g_rse_slice_desc_pack, orvik_icmd_read_g_rse_slice_desc_unpack);
}

icmd_cmd_status icmd_orvik_read_sx_wq_buffer(mfile *mf, orvik_icmd_read_pl_wq_buffer *record)
{
    return icmd_run_record(mf, OP_READ_SX_WQ_BUFFER, record, orvik_icmd_read_pl_wq_buffer_SIZE,
                           orvik_icmd_read_pl_wq_buffer_pack, orvik_icmd_read_pl_wq_buffer_unpack);
}

icmd_cmd_status icmd_orvik_read_icm_dummy_addr(mfile *mf, orvik_icmd_read_icm_dummy_addr *record)
{
    return icmd_run_record(mf, OP_READ_ICM_DUMMY_ADDR, record, orvik_icmd_read_icm_dummy_addr_SIZE,
                           orvik_icmd_read_icm_dummy_addr_pack, orvik_icmd_read_icm_dummy_addr_unpack);
}

icmd_cmd_status icmd_orvik_get_icm_res_prop(mfile *mf, orvik_icmd_get_icm_res_prop *record)
{
    return icmd_run_record(mf, OP_GET_ICM_RES_PROP, record, orvik_icmd_get_icm_res_prop_SIZE,
                           orvik_icmd_get_icm_res_prop_pack, orvik_icmd_get_icm_res_prop_unpack);
}

icmd_cmd_status icmd_orvik_set_port_sniffer(mfile *mf, orvik_icmd_set_port_sniffer *record)
{
    return icmd_run_record(mf, OP_SET_PORT_SNIFFER, record, orvik_icmd_set_port_sniffer_SIZE,
                           orvik_icmd_set_port_sniffer_pack, orvik_icmd_set_port_sniffer_unpack);
}

int icmd_orvik_rx_slice_take(const orvik_icmd_read_rx_slice_packet *reply, uint32_t offset, uint8_t *out,
                             size_t capacity, uint32_t *total)
{
    *total = reply->packet_size;
    if (offset < capacity) {
        size_t n =
            capacity - offset < ICMD_ORVIK_RX_SLICE_CHUNK ? capacity - offset : ICMD_ORVIK_RX_SLICE_CHUNK;
        memcpy(out + offset, reply->data, n);
    }
    uint32_t next = offset + ICMD_ORVIK_RX_SLICE_CHUNK;
    if (reply->packet_size <= next) {
        return reply->packet_size <= capacity ? 0 : -1;
    }
    return next < capacity ? 1 : -1;
}

icmd_cmd_status icmd_orvik_read_rx_slice_packet_all(mfile *mf, uint8_t slice, uint32_t *total, uint8_t *out,
                                                    size_t capacity)
{
    for (uint32_t offset = 0;; offset += ICMD_ORVIK_RX_SLICE_CHUNK) {
        auto *record = static_cast<orvik_icmd_read_rx_slice_packet *>(
            icmd_zalloc(sizeof(orvik_icmd_read_rx_slice_packet)));
        if (record == nullptr) {
            return ICMD_STATUS_NO_MEMORY;
        }
        record->slice = slice;
        record->size = uint16_t(ICMD_ORVIK_RX_SLICE_CHUNK);
        record->offset_dw = uint16_t(offset);
        icmd_cmd_status rc = icmd_orvik_read_rx_slice_packet(mf, record);
        int more = rc == ICMD_STATUS_OK ? icmd_orvik_rx_slice_take(record, offset, out, capacity, total) : 0;
        free(record);
        if (rc != ICMD_STATUS_OK) {
            return rc;
        }
        if (more <= 0) {
            return more < 0 ? ICMD_STATUS_SIZE_EXCEEDS_LIMIT : ICMD_STATUS_OK;
        }
    }
}

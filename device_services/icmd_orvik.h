// ICMD command wrappers of the orvik family: ICM lines and contexts, queue entries, the heart
// beat, boot stage and link LEDs that device monitoring reads, the RX slice and descriptor
// reads, and the port sniffer. The records are declared only: a user includes the orvik layouts.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "device_access/vdra.h"
#include "device_services/icmd_status.h"

struct orvik_icmd_access_icm_line;
struct orvik_icmd_read_q_entry;
struct orvik_icmd_get_irisc_heart_beat;
struct orvik_icmd_get_boot_stage;
struct orvik_icmd_get_link_leds;
struct orvik_icmd_read_rx_slice_packet;
struct orvik_icmd_read_g_rse_slice_desc;
struct orvik_icmd_read_pl_wq_buffer;
struct orvik_icmd_read_icm_dummy_addr;
struct orvik_icmd_get_icm_res_prop;
struct orvik_icmd_set_port_sniffer;

// The mailbox of an ICM context access: what one read or write moves at most.
constexpr uint32_t ICMD_ORVIK_ICM_CTX_BYTES = 96;
// ICM lines are read whole: address and length in multiples of this.
constexpr uint32_t ICMD_ORVIK_ICM_LINE_BYTES = 64;
// What one RX slice packet command carries.
constexpr uint32_t ICMD_ORVIK_RX_SLICE_CHUNK = 512;

icmd_cmd_status icmd_orvik_access_icm_line(mfile *mf, orvik_icmd_access_icm_line *record);
// Reads `count` bytes of ICM from `address` into `out`, line by line.
icmd_cmd_status icmd_orvik_read_icm_lines(mfile *mf, uint64_t address, uint32_t count, uint8_t *out);

// Reads (read 1) or writes (read 0) `size` bytes of a context; `data` gets the mailbox's first
// `size` bytes back either way. A size above the mailbox is refused with 10 before anything is sent.
icmd_cmd_status icmd_orvik_access_icm_ctx(mfile *mf, int read, uint16_t type, uint32_t gvmi, uint64_t index,
                                          uint32_t size, uint8_t *data);
icmd_cmd_status icmd_orvik_read_icm_ctx(mfile *mf, uint16_t type, uint32_t gvmi, uint64_t index,
                                        uint32_t size, uint8_t *data);
icmd_cmd_status icmd_orvik_write_icm_ctx(mfile *mf, uint16_t type, uint32_t gvmi, uint64_t index,
                                         uint32_t size, uint8_t *data);

icmd_cmd_status icmd_orvik_read_q_entry(mfile *mf, orvik_icmd_read_q_entry *record);
icmd_cmd_status icmd_orvik_get_irisc_heart_beat(mfile *mf, orvik_icmd_get_irisc_heart_beat *record);
icmd_cmd_status icmd_orvik_get_boot_stage(mfile *mf, orvik_icmd_get_boot_stage *record);
icmd_cmd_status icmd_orvik_get_link_leds(mfile *mf, uint8_t port, orvik_icmd_get_link_leds *record);
icmd_cmd_status icmd_orvik_read_rx_slice_packet(mfile *mf, orvik_icmd_read_rx_slice_packet *record);
icmd_cmd_status icmd_orvik_read_g_rse_slice_desc(mfile *mf, orvik_icmd_read_g_rse_slice_desc *record);
// Opcode 0x8010: the family defines its block as orvik_icmd_read_pl_wq_buffer.
icmd_cmd_status icmd_orvik_read_sx_wq_buffer(mfile *mf, orvik_icmd_read_pl_wq_buffer *record);
icmd_cmd_status icmd_orvik_read_icm_dummy_addr(mfile *mf, orvik_icmd_read_icm_dummy_addr *record);
icmd_cmd_status icmd_orvik_get_icm_res_prop(mfile *mf, orvik_icmd_get_icm_res_prop *record);
icmd_cmd_status icmd_orvik_set_port_sniffer(mfile *mf, orvik_icmd_set_port_sniffer *record);

// Reads a whole RX slice packet in 512-byte chunks into `out`, which holds `capacity` bytes;
// `total` gets the packet size the device reports. A packet larger than `capacity` fills `out`
// and returns 17 (size exceeds limit): the reader never writes past its output.
icmd_cmd_status icmd_orvik_read_rx_slice_packet_all(mfile *mf, uint8_t slice, uint32_t *total, uint8_t *out,
                                                    size_t capacity);
// One chunk of that reader: copies what fits of a reply read at byte `offset` into `out` and
// says whether another chunk follows (1) or the packet is complete (0); -1 when the packet does
// not fit in `capacity`.
int icmd_orvik_rx_slice_take(const orvik_icmd_read_rx_slice_packet *reply, uint32_t offset, uint8_t *out,
                             size_t capacity, uint32_t *total);

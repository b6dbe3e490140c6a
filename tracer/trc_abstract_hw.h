// The hardware abstraction of the tracer unit: the object of one device with its register
// layout, FIFO reading through the read gateway, the host buffer of memory mode, and the control
// of the unit (mode, activation, periodic timestamp, sync events, dynamic ids).
#pragma once

#include <csignal>
#include <cstdint>

#include "device_access/vdra.h"
#include "tracer/trc_crspace.h"
#include "tracer/trc_event.h"

/* The value written to the tracer unit's sync address; its event carries it in data bits 0..31. */
#define TRC_SYNC_MARKER 0x19283746u

/* The register fields, in the order the object keeps them. */
enum trc_hw_field_id {
    TRC_HW_TRC_ACTIVE,
    TRC_HW_FLUSH,
    TRC_HW_NO_MEM_WRITE,
    TRC_HW_TS_FOR_EVER,
    TRC_HW_TS_FOR_EVER_EN,
    TRC_HW_PRE_ACTIVATE,
    TRC_HW_UNIT_ENABLERS,
    TRC_HW_FIFO_EVENT_COUNT,
    TRC_HW_MEM_CHUNK_INDEX,
    TRC_HW_MEM_SIZE_LOG,
    TRC_HW_MEM_LIMIT_EN,
    TRC_HW_MEM_LIMIT,
    TRC_HW_UNREL_EN,
    TRC_HW_FIFO_GW_CTRL,
    TRC_HW_FIFO_GW_DATA,
    TRC_HW_MEM_BASE_LSB,
    TRC_HW_MEM_BASE_MSB,
    TRC_HW_CODE_COV_EN,
    TRC_HW_CODE_COV_EN_2,
    TRC_HW_CODE_COV_EN_3,
    TRC_HW_CODE_COV_EN_4,
    TRC_HW_CODE_COV_EN_5,
    TRC_HW_CODE_COV_EN_6,
    TRC_HW_CODE_COV_EN_7,
    TRC_HW_TLB_BASE_LSB,
    TRC_HW_TLB_BASE_MSB,
    TRC_HW_MEM_WRITE_EN,
    TRC_HW_CYCLIC_FIFO,
    TRC_HW_POST_ACTIVATE,
    TRC_HW_MEM_TARGET,
    TRC_HW_MEM_SIZE_LOG_4K,
    TRC_HW_FIFO_WRITE_PTR,
    TRC_HW_NET_TARGET,
    TRC_HW_STOP_ADDR,
    TRC_HW_TRACER_KEY,
    TRC_HW_CRSPACE_EVENT_EN,
    TRC_HW_TRANS_FILTER_ADDR,
    TRC_HW_TRANS_FILTER_TYPE,
    TRC_HW_TRANS_FILTER2_ADDR,
    TRC_HW_TRANS_FILTER2_TYPE,
    TRC_HW_SYNC_ADDR,
    TRC_HW_ITRACE_EVENT_EN,
    TRC_HW_FIELD_COUNT,
};

typedef struct trc_abstract_hw {
    trc_hw_field fields[TRC_HW_FIELD_COUNT];
    mfile *dev; /* borrowed */
    char dev_name[256];
    uint32_t dev_type;
    uint32_t fifo_size;
    uint32_t kernel_buf_size;
    uint64_t kernel_buf_base;
    void *hme_handle;
    uint32_t ts_event_id;
    uint32_t chunk_size;
    uint32_t mem_access;
    uint32_t trace_mode;
    uint16_t gvmi;
} trc_abstract_hw;

/* A new object, or null with the last-error text set. */
trc_abstract_hw *trc_abstract_hw_init_with_gvmi(mfile *dev, const char *dev_name, uint32_t trace_mode,
                                                uint32_t mem_access, uint16_t gvmi);
trc_abstract_hw *trc_abstract_hw_init(mfile *dev, const char *dev_name, uint32_t trace_mode,
                                      uint32_t mem_access);
int trc_abstract_hw_destroy(trc_abstract_hw *hw);

/* The layout of a device type (every field undefined for a type without one); 0 or TRC_RET_DEV_ERR. */
int trc_abstract_hw_layout_of(uint32_t dev_type, trc_hw_field fields[TRC_HW_FIELD_COUNT]);

int trc_abstract_hw_get_chunk_size(const trc_abstract_hw *hw, uint32_t *size);
int trc_abstract_hw_get_ts_event_id(const trc_abstract_hw *hw, uint32_t *id);

/* FIFO mode. Row indexes name FIFO rows; event positions (the write pointer, the start of
 * trc_abstract_hw_read_fifo_events) count events and are turned into rows here only. */
int trc_abstract_hw_get_fifo_size(const trc_abstract_hw *hw, uint32_t *size);
int trc_abstract_hw_get_fifo_events_in_row(const trc_abstract_hw *hw, uint32_t *count);
int trc_abstract_hw_get_fifo_event_count(trc_abstract_hw *hw, uint32_t *count);
int trc_abstract_hw_is_fifo_write_ptr_supported(const trc_abstract_hw *hw);
/* The write pointer as an event position. */
int trc_abstract_hw_get_fifo_write_ptr(trc_abstract_hw *hw, uint32_t *ptr);
int trc_abstract_hw_gw_read_events_in_row(trc_abstract_hw *hw, uint32_t row, trc_event *events);
int trc_abstract_hw_read_fifo_chunk(trc_abstract_hw *hw, uint32_t row, trc_event *events);
/* `count` events from event position `start` (both whole rows). */
int trc_abstract_hw_read_fifo_events(trc_abstract_hw *hw, uint32_t start, uint32_t count, trc_event *events);
int trc_abstract_hw_fifo_dump(trc_abstract_hw *hw, const char *path);
int trc_abstract_hw_set_fifo_reading(trc_abstract_hw *hw, uint32_t flag);
/* Bound of the gateway's lock and busy polls (tests lower it). */
void trc_abstract_hw_set_gw_poll_limit(uint32_t polls);

/* Memory mode: the host buffer of kernel_buf_size events in chunks of chunk_size, read through
 * the host-memory engine; the device's chunk pointer and its write limit. */
int trc_abstract_hw_init_mem_access(trc_abstract_hw *hw);
void trc_abstract_hw_destroy_mem_access(trc_abstract_hw *hw);
int trc_abstract_hw_get_kernel_buf_size(const trc_abstract_hw *hw, uint32_t *size);
int trc_abstract_hw_get_chunk_index(trc_abstract_hw *hw, uint32_t *index);
/* Only 0 (clearing the pointer) is accepted. */
int trc_abstract_hw_set_chunk_index(trc_abstract_hw *hw, uint32_t value);
int trc_abstract_hw_limit_mem_write(trc_abstract_hw *hw, int enable, uint32_t chunk_index);
int trc_abstract_hw_close_open_mem_write(trc_abstract_hw *hw, int close);
int trc_abstract_hw_is_mem_valid(trc_abstract_hw *hw, uint32_t *valid);
/* Fills the whole buffer with the invalid marker; the stop flag is not consulted. */
int trc_abstract_hw_invalidate_mem(trc_abstract_hw *hw, volatile sig_atomic_t *stop);
int trc_abstract_hw_read_mem_event(trc_abstract_hw *hw, uint32_t slot, trc_event *event);
/* chunk_size events into `events`. */
int trc_abstract_hw_read_mem_chunk(trc_abstract_hw *hw, uint32_t chunk, trc_event *events);
int trc_abstract_hw_mem_dump(trc_abstract_hw *hw, const char *path);

/* Control of the unit. */
int trc_abstract_hw_get_tracing_mode(trc_abstract_hw *hw, uint32_t *mode);
int trc_abstract_hw_set_mem_write(trc_abstract_hw *hw, uint32_t enable);
int trc_abstract_hw_activate_tracer(trc_abstract_hw *hw);
int trc_abstract_hw_deactivate_tracer(trc_abstract_hw *hw);
int trc_abstract_hw_set_ts_for_ever(trc_abstract_hw *hw, uint32_t enable, uint32_t value);
int trc_abstract_hw_get_unit_enablers(trc_abstract_hw *hw, uint32_t *mask);
int trc_abstract_hw_set_unit_enablers(trc_abstract_hw *hw, uint32_t mask);
int trc_abstract_hw_enable_unrel_bit(trc_abstract_hw *hw, int enable);
int trc_abstract_hw_init_for_sync_event(trc_abstract_hw *hw);
int trc_abstract_hw_insert_sync_event(trc_abstract_hw *hw);
int trc_abstract_hw_stop_sync_event(trc_abstract_hw *hw);
/* 0, or TRC_RET_KVT_ERR when one of the three writes failed (the id is then not usable). */
int trc_abstract_hw_configure_event_dynamic_db(trc_abstract_hw *hw, uint32_t address, uint32_t index,
                                               uint32_t enable);
int trc_abstract_hw_get_dev_freq(trc_abstract_hw *hw, uint32_t *freq);
int trc_abstract_hw_is_slow_access(trc_abstract_hw *hw, uint32_t *slow);

/* 1 when the event (of the current event layout's device type) is a sync event. */
int trc_abstract_hw_is_sync_event(const trc_event *event);

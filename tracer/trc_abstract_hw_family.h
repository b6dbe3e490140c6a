// What the tracer units of one family share beyond their register layout: one row per family,
// for the files of the hardware abstraction. A tracer device type names its family in its row.
#pragma once

#include <cstddef>
#include <cstdint>

/* How a unit selects where its events go (FIFO, host memory, network). */
enum trc_hw_mode_route : uint8_t {
    TRC_HW_MODE_BY_NO_MEM_WRITE, /* no_mem_write alone */
    TRC_HW_MODE_BY_MEM_TARGET,   /* mem_write_en, and mem_target for host memory or the network */
    TRC_HW_MODE_BY_NET_TARGET,   /* cyclic_fifo for the FIFO, and net_target for the network */
};

/* How a unit reaches its buffer in host memory. */
enum trc_hw_buffer_route : uint8_t {
    TRC_HW_BUFFER_AT_BASE, /* at the bus address the firmware wrote into the unit */
    TRC_HW_BUFFER_PAGED,   /* through the device's page table */
    TRC_HW_BUFFER_KEYED,   /* through the memory key the firmware gave the buffer */
};

/* A fixed field of the device that an operation writes, with the text its failure is told in
 * (its "%s" the access's reason); a width of 32 writes the whole word without reading it. */
typedef struct trc_hw_fixed_write {
    uint32_t address;
    uint32_t offset;
    uint32_t width;
    uint32_t value;
    const char *text;
} trc_hw_fixed_write;

typedef struct trc_hw_fixed_writes {
    const trc_hw_fixed_write *writes;
    size_t count;
} trc_hw_fixed_writes;

template <size_t N>
constexpr trc_hw_fixed_writes trc_hw_writes(const trc_hw_fixed_write (&writes)[N])
{
    return {writes, N};
}

typedef struct trc_hw_family {
    int family = -1; /* trc_dev_family */
    uint32_t fifo_rows = 0;
    uint32_t events_in_row = 0;
    uint32_t chunk_size = 0; /* events */
    uint32_t ts_event_id = 0;
    bool fifo_write_ptr = false; /* the unit tells where it writes in the FIFO */
    bool row_last_first = false; /* the read gateway holds a row's events last first */
    trc_hw_mode_route mode_route = TRC_HW_MODE_BY_NO_MEM_WRITE;
    uint32_t host_target = 0;                  /* mem_target for host memory (TRC_HW_MODE_BY_MEM_TARGET) */
    trc_hw_fixed_writes mem_write_words = {};  /* written when memory writes are switched */
    trc_hw_fixed_writes activation_words = {}; /* written at activation, once the route's target is set */
    bool post_activate = false;                /* activation ends with trc_active again and post_activate */
    uint32_t ts_for_ever_off = 0;              /* ts_for_ever while the periodic timestamp is off */
    bool sync_by_marker_only = false;          /* data bit 32 does not rule a sync event out */
    trc_hw_buffer_route buffer = TRC_HW_BUFFER_AT_BASE;
    bool limit_in_pages = false;           /* mem_limit counts pages of 4096 bytes, not chunks */
    bool slots_swapped = false;            /* the two events of a buffer slot pair are stored swapped */
    bool chunk_pairs_swapped = false;      /* a chunk read from the buffer has each pair of events swapped */
    bool chunk_index_shares_count = false; /* the chunk pointer shares its word with the FIFO event count */
} trc_hw_family;

/* The row of a tracer device type's family, or null for a type without one. */
const trc_hw_family *trc_abstract_hw_family_of(uint32_t dev_type);

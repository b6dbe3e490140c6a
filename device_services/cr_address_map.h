// Symbolic cr-space address maps: "CR_<FAMILY>-><field path>" names resolved to the word
// address, bit offset and width of a field, per open device, and the field accessors.
#pragma once

#include <cstdint>

#include "device_access/vdra.h"
#include "device_services/devtype.h"
#include "device_services/linked_list.h"

typedef struct cr_address_map_entry {
    char *name;       /* family prefix, "->" and the field path */
    uint32_t address; /* byte address of the 32-bit word */
    uint32_t offset;  /* bit offset, 0 = least significant bit */
    uint32_t width;   /* bits, 0..32 */
} cr_address_map_entry;

typedef struct cr_address_map {
    device_type_id type;
    mfile *mf;                /* the key of the map cache */
    linked_list fields;       /* all entries, newest first; owns them */
    linked_list lookup_cache; /* entries found before, most recent first; owns nothing */
} cr_address_map;

/* Run before main and at exit; the lookups also create the lists on first use. */
void cr_address_map_constructor(void);
void cr_address_map_destructor(void);

/* The entry of a name for the device, or none after a message on standard error (the map
 * cannot be built, or the name is not in it). Entries stay valid until exit. */
const cr_address_map_entry *cr_address_map_find(mfile *mf, const char *name);

/* The name with every "[<non-digit>...]" replaced by the next of count int indexes; with
 * count 0 the format itself. The result lives until about 120 further calls; none without memory. */
const char *cr_address_map_format_name(const char *format, int count, ...);

/* Parses map lines into map (the text is split in place). 0, or 1 after a message. */
int cr_address_map_parse(char *text, cr_address_map *map);
/* The built-in map text of a type (the caller frees it), or none. */
char *cr_address_map_unpack_builtin(device_type_id type);
/* The external map file of pre-production silicon for the device (the caller frees it), or none. */
char *cr_address_map_file_path(mfile *mf, device_type_id type);

/* 0, or 1 when the cr-space access fails (or the bit range is impossible). */
int cr_field_read(mfile *mf, uint32_t address, uint32_t offset, uint32_t width, uint32_t *value);
int cr_field_write(mfile *mf, uint32_t address, uint32_t offset, uint32_t width, uint32_t value);

int cr_address_map_read(mfile *mf, const cr_address_map_entry *entry, uint32_t *value);
int cr_address_map_write(mfile *mf, const cr_address_map_entry *entry, uint32_t value);
/* The same for one instance of a block relocated to base_address (entry's address taken
 * relative to base_entry's). */
int cr_address_map_read_at(mfile *mf, const cr_address_map_entry *entry,
                           const cr_address_map_entry *base_entry, uint32_t base_address, uint32_t *value);
int cr_address_map_write_at(mfile *mf, const cr_address_map_entry *entry,
                            const cr_address_map_entry *base_entry, uint32_t base_address, uint32_t value);

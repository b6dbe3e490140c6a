// The table of every generated layout of a family, for tests that walk all layouts; each family's
// registry library defines `zvl_registry_<family>`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "layouts/zvl_layout.h"

struct zvl_registry_entry {
    const char *name;
    const zvl_tables *tables;  // the family's tables, and the layout's index in them
    uint32_t layout;
    size_t host_size;         // sizeof the host structure
    uint32_t described_size;  // the size its description declares
    uint32_t size_constant;   // <struct>_SIZE
    uint32_t (*size)(void);
    void (*pack)(const void *host, uint8_t *buff);
    void (*unpack)(void *host, const uint8_t *buff);
    void (*print)(const void *host, FILE *fd, unsigned indent_level);
    void (*dump)(const void *host, FILE *fd);
};

struct zvl_registry_part {
    const zvl_registry_entry *entries;
    size_t count;
};

struct zvl_family_registry {
    const char *family;
    const zvl_registry_part *const *parts;
    size_t part_count;
};

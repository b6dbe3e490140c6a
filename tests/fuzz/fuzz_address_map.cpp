// Address-map texts, as the built-in maps and the external map files of pre-production
// silicon give them, parsed into the map of a device type.
#include <string.h>

#include "device_services/cr_address_map.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

void free_entry(void *data)
{
    free(static_cast<cr_address_map_entry *>(data)->name);
    free(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    cr_address_map map;
    memset(&map, 0, sizeof(map));
    map.type = DeviceHalvor5;
    list_init(&map.fields, free_entry);
    list_init(&map.lookup_cache, nullptr);
    cr_address_map_parse(text.data(), &map);
    list_destroy(&map.fields);
    list_destroy(&map.lookup_cache);
    return 0;
}

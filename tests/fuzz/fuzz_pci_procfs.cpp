// The procfs reader of the memory road: /proc/bus/pci/devices contents after a first part that
// names the function looked for (bus, device, function as three bytes).
#include "device_access/mdev_pci_direct.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = fuzz::split_parts(data, size, 2);
    std::string who = parts[0] + std::string(3, '\0');
    std::string path = fuzz::write_file("devices", parts[1]);
    proc_bar0_parse(path.c_str(), uint8_t(who[0]), uint8_t(who[1]) & 0x1f, uint8_t(who[2]) & 7);
    return 0;
}

// The sysfs reader of direct PCI handles on files of the input's making: a function directory
// bound over /sys/bus/pci/devices in the harness's own mount namespace, whose vendor, device,
// numa_node, config and resource files are the input's parts (split at NUL bytes). Where a
// private mount namespace is not allowed, only the readers that take a path are fuzzed.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_pci_direct.h"
#include "tests/device_access/pci_tree.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/handle_of_kind.h"

namespace
{

test_env::PciTree *tree = nullptr;
const char kFunction[] = "0000:03:00.0";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string root = fuzz::path_of("tree");
    mkdir(root.c_str(), 0700);
    static test_env::PciTree bound(root);
    std::string why = bound.bind();
    if (why.empty()) {
        tree = &bound;
        mkdir(tree->sys(kFunction).c_str(), 0700);
    } else {
        fprintf(stderr, "fuzz_pci_sysfs: %s; fuzzing the path readers only\n", why.c_str());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = fuzz::split_parts(data, size, 5);
    std::string resource = fuzz::write_file("resource", parts[4]);
    uint64_t start = 0;
    pci_resource0_start(resource.c_str(), &start);
    char line[64];
    sysfs_read_line(resource.c_str(), line, sizeof line);
    if (!tree)
        return 0;
    const char *files[] = {"vendor", "device", "numa_node", "config"};
    for (size_t i = 0; i < 4; i++)
        test_env::write_file(tree->sys(std::string(kFunction) + "/" + files[i]), parts[i]);
    int count = 0;
    mdev_info *recs = sysfs_mdevices_info(DEVF_PCI_CR, &count, 1);
    mdevices_info_free(recs, count);
    test_support::KindHandle mf = test_support::handle_of({});
    if (mf && pci_direct_attach_info(mf.get(), "3:0.0", 0, 3, 0, 0) == 0)
        mdev_free_info(mf.get());
    pci_dev_supported(kFunction);
    pci_config_preferred(0, 3, 0, 0);
    return 0;
}

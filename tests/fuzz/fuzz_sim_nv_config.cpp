// The simulated firmware's reading of an activated NV configuration file, on an adapter with an NV
// store in the harness's own state folder.
#include <memory>

#include "sim/sim_config.h"
#include "sim/sim_fw_update.h"
#include "sim/sim_nv_store.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::unique_ptr<sim::Setup> setup = [] {
        sim::Config cfg;
        std::string err;
        std::string text = "state_dir " + fuzz::path_of("state") +
                           "\ndevice a0 model=Halvor5 pci=0000:03:00\nnv_query_caps a0 default=1\n";
        if (!sim::parse_config(text, cfg, err)) {
            abort();
        }
        return std::make_unique<sim::Setup>(cfg);
    }();
    sim::Device *dev = setup->device(0);
    if (dev == nullptr || sim::nv_store_of(*dev) == nullptr) {
        abort();
    }
    sim::nv_store_of(*dev)->erase_all(*dev);
    sim::apply_nv_config(*dev, std::string(reinterpret_cast<const char *>(data), size));
    return 0;
}

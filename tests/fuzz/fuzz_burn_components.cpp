// The apply transfer: a hostile component file through burnComponents to the simulated adapter's
// component update unit (lock, update, MCDA chunks, verify, activate, release), in a state folder
// of the harness's own. The input: one byte that picks the component's type (one the firmware
// lists, or one it does not), then the file's bytes. The waits of the state machine are skipped.
#include <stdlib.h>

#include "config_model/fw_clock.h"
#include "config_model/fw_comps_mgr.h"
#include "device_access/vdra.h"
#include "platform/plat_sim.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

void no_sleep(unsigned) {}

mfile *g_device = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string config =
        fuzz::write_file("sim.conf", "state_dir " + fuzz::path_of("state") + "\n" + sormat_test::kDevices +
                                         "fw_update adapter0 init_polls=1\nfw_component adapter0 1\n"
                                         "fw_component adapter0 5 max_size=4096\n");
    std::string err;
    if (!plat_sim::load_config(config.c_str(), &err) || (g_device = mopen("qd0_pciconf0")) == nullptr) {
        fprintf(stderr, "fuzz_burn_components: %s\n", err.c_str());
        abort();
    }
    fwSetSleeper(no_sleep);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const uint32_t kTypes[] = {FW_COMP_QRVN_NVCONFIG, FW_COMP_BOOT_IMG, FW_COMP_CS_TOKEN, 0xffff};
    if (size < 1) {
        return 0;
    }
    std::vector<uint8_t> bytes(data + 1, data + size);
    std::vector<FwComponent> components(1);
    components[0].init(bytes, uint32_t(bytes.size()), kTypes[data[0] % 4], -1);
    FwCompsMgr manager(g_device);
    if (manager.getFwSupport()) {
        manager.burnComponents(components);
    }
    return 0;
}

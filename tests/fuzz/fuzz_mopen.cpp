// Device names through mopen_ext, on the simulated set-up of the device access tests with a
// state folder of the harness's own, and the description files that some names lead to: the
// LPC node's I/O regions and a BAR gateway node's offset. The harness works in its folder, so
// relative names that happen to name files stay there. The input, in NUL-separated parts: the
// name, the address width, the LPC description, the gateway description.
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "device_access/mdev_pci_direct.h"
#include "device_access/mdev_remote.h"
#include "device_access/vdra.h"
#include "platform/plat_sim.h"
#include "tests/device_access/sim_env.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

// The gateway node's name, one per run.
std::string g_gateway;
// The device-access lock folder, in the harness's own folder (removed with it at exit).
std::string g_lock_dir;
// Names with a colon go to the remote client. They are fuzzed only inside a network namespace of
// the harness's own, with no interface up, where no connect or name lookup can leave the process.
bool g_isolated = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_isolated = unshare(CLONE_NEWNET) == 0;
    if (!g_isolated) {
        fprintf(stderr, "fuzz_mopen: no network namespace (%s): remote names are left out\n",
                strerror(errno));
    }
    mdev_remote_timeout_ms = 100;
    std::string state = fuzz::path_of("state");
    setenv("NKVT_SIM_STATE_DIR", state.c_str(), 1);
    g_gateway = "qd3_pci_gw" + std::to_string(getpid());
    std::string config = fuzz::write_file(
        "sim.conf", test_env::standard_config(state) + "node " + g_gateway + " device=misc\n");
    setenv("NKVT_SIM_CONFIG", config.c_str(), 1);
    std::string err;
    if (!plat_sim::load_config(config.c_str(), &err) || chdir(fuzz::work_dir().c_str()) != 0) {
        fprintf(stderr, "fuzz_mopen: %s\n", err.c_str());
        abort();
    }
    g_lock_dir = fuzz::path_of("locks");
    mdev_lockfile_dir = g_lock_dir.c_str();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = fuzz::split_parts(data, size, 4);
    int width = parts[1].empty() ? I2C_ADDR_4_BYTES : uint8_t(parts[1][0]) % 5;
    fuzz::write_file("qd3_lpc0", parts[2]);
    fuzz::write_file(g_gateway, parts[3]);
    // The seeds name the gateway node by a placeholder; its name differs from run to run.
    std::string name = parts[0] == "GATEWAY" ? g_gateway : parts[0];
    if (!g_isolated && name.find(':') != std::string::npos) {
        return 0;
    }
    mfile *mf = mopen_ext(name.c_str(), width);
    if (mf != nullptr) {
        uint32_t value = 0;
        mread4(mf, 0xf0014, &value);
        mclose(mf);
    }
    return 0;
}

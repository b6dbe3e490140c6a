// Device names through mopen_ext, on the simulated set-up of the device access tests with a
// state folder of the harness's own. The harness works in its folder, so relative names that
// happen to name files stay there. Before the first NUL the name, then the address width.
#include <stdlib.h>
#include <unistd.h>

#include "device_access/vdra.h"
#include "platform/plat_sim.h"
#include "tests/device_access/sim_env.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string state = fuzz::path_of("state");
    setenv("NKVT_SIM_STATE_DIR", state.c_str(), 1);
    std::string config = fuzz::write_file("sim.conf", test_env::standard_config(state));
    setenv("NKVT_SIM_CONFIG", config.c_str(), 1);
    std::string err;
    if (!plat_sim::load_config(config.c_str(), &err) || chdir(fuzz::work_dir().c_str()) != 0) {
        fprintf(stderr, "fuzz_mopen: %s\n", err.c_str());
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = fuzz::split_parts(data, size, 2);
    int width = parts[1].empty() ? I2C_ADDR_4_BYTES : uint8_t(parts[1][0]) % 5;
    mfile *mf = mopen_ext(parts[0].c_str(), width);
    if (mf != nullptr) {
        uint32_t value = 0;
        mread4(mf, 0xf0014, &value);
        mclose(mf);
    }
    return 0;
}

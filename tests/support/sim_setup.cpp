// A simulated set-up of a test's own loaded into this process, and its devices found by their
// labels.
#include "tests/support/sim_setup.h"

#include "platform/plat_sim.h"
#include "sim/sim_config.h"
#include "tests/support/files.h"

namespace test_support
{

bool load_sim_config(const std::string &path, const std::string &text, std::string *error)
{
    write_file(path, text);
    return plat_sim::load_config(path.c_str(), error);
}

sim::Device *sim_device(const std::string &label)
{
    const auto &devices = plat_sim::setup().config().devices;
    for (size_t i = 0; i < devices.size(); i++) {
        if (devices[i].label == label) {
            return plat_sim::setup().device(i);
        }
    }
    return nullptr;
}

}  // namespace test_support

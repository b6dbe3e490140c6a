// A model of simulated devices that a test makes for itself, beside whatever the platform
// serves: its configuration lines after a state folder of the test's.
#include "tests/support/sim_model.h"

#include "sim/sim_config.h"
#include "tests/support/sim_config_text.h"

namespace test_support
{

bool make_sim_model(const std::string &state_dir, const std::string &lines,
                    std::unique_ptr<sim::Setup> &model, std::string *error)
{
    sim::Config cfg;
    std::string err;
    bool ok = sim::parse_config(sim_config(state_dir, lines), cfg, err);
    model = std::make_unique<sim::Setup>(cfg);
    if (error != nullptr) {
        *error = err;
    }
    return ok;
}

}  // namespace test_support

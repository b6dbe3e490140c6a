// A model of simulated devices that a test makes for itself, beside whatever the platform
// serves: its configuration lines after a state folder of the test's.
#pragma once

#include <memory>
#include <string>

namespace sim
{
class Setup;
}

namespace test_support
{

// The model of `lines`, its devices' state in `state_dir`. It is made even where the lines are
// refused, from what was read of them; false, with the reason in *error, then.
bool make_sim_model(const std::string &state_dir, const std::string &lines,
                    std::unique_ptr<sim::Setup> &model, std::string *error);

}  // namespace test_support

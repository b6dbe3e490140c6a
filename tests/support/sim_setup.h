// A simulated set-up of a test's own loaded into this process, and its devices found by their
// labels.
#pragma once

#include <string>

namespace sim
{
class Device;
}

namespace test_support
{

// Writes `text` to `path` and loads it into this process; false, with the reason in *error,
// where the set-up is refused.
bool load_sim_config(const std::string &path, const std::string &text, std::string *error);

// The simulated device of `label` in the loaded set-up; null when there is none.
sim::Device *sim_device(const std::string &label);

}  // namespace test_support

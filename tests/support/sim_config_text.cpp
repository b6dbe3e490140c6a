// The text of a simulated set-up of a test's own: its devices' state in a folder of the test's,
// then its lines.
#include "tests/support/sim_config_text.h"

namespace test_support
{

std::string sim_config(const std::string &state_dir, const std::string &lines)
{
    return "state_dir " + state_dir + "\n" + lines;
}

}  // namespace test_support

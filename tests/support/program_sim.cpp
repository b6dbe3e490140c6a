// Which simulated devices the programs a test runs reach, set in this process's environment
// while the object lives and put back as it was after: the built-in set with its state in a
// folder of the test's, or a set-up file of the test's own.
#include "tests/support/program_sim.h"

#include <stdlib.h>

namespace test_support
{

namespace
{

const char kConfig[] = "NKVT_SIM_CONFIG";
const char kStateDir[] = "NKVT_SIM_STATE_DIR";

std::optional<std::string> saved(const char *name)
{
    const char *value = getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char *name, const std::optional<std::string> &value)
{
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace

ProgramSim::ProgramSim() : config_(saved(kConfig)), state_dir_(saved(kStateDir)) {}

ProgramSim::~ProgramSim()
{
    restore(kConfig, config_);
    restore(kStateDir, state_dir_);
}

void ProgramSim::use_builtin(const std::string &state_dir) const
{
    unsetenv(kConfig);
    setenv(kStateDir, state_dir.c_str(), 1);
}

void ProgramSim::use_config(const std::string &path) const
{
    setenv(kConfig, path.c_str(), 1);
}

}  // namespace test_support

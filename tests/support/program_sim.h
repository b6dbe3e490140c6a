// Which simulated devices the programs a test runs reach, set in this process's environment
// while the object lives and put back as it was after: the built-in set with its state in a
// folder of the test's, or a set-up file of the test's own.
#pragma once

#include <optional>
#include <string>

namespace test_support
{

class ProgramSim
{
  public:
    ProgramSim();
    ~ProgramSim();
    ProgramSim(const ProgramSim &) = delete;
    ProgramSim &operator=(const ProgramSim &) = delete;

    // The built-in devices, their state in `state_dir` (a set-up file named before is dropped).
    void use_builtin(const std::string &state_dir) const;
    // The set-up file at `path`, which names its own state folder.
    void use_config(const std::string &path) const;

  private:
    std::optional<std::string> config_, state_dir_;
};

}  // namespace test_support

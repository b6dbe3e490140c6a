// The tests' remote access server as a program of its own: started on a set-up file, its port
// read from the line it prints once bound, and stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support
{

class ServerProcess
{
  public:
    // Serves the set-up file at `config_path` for at most `seconds`; `stop_signal` ends it.
    ServerProcess(const std::string &config_path, int seconds, int stop_signal);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    pid_t pid() const { return pid_; }
    // The port it serves on; 0 where it did not start or did not tell one.
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    int stop_signal_;
};

}  // namespace test_support

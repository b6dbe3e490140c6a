// The tests' remote access server as a program of its own: started on a set-up file, its port
// read from the line it prints once bound, and stopped when the object goes.
#include "tests/support/server_process.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support
{

ServerProcess::ServerProcess(const std::string &config_path, int seconds, int stop_signal)
    : stop_signal_(stop_signal)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    std::string program = std::string(QTK_BINARY_DIR) + "/tests/remote_server/qtk-remote-server";
    std::string limit = std::to_string(seconds);
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        setenv("NKVT_SIM_CONFIG", config_path.c_str(), 1);
        execl(program.c_str(), program.c_str(), "--seconds", limit.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char line[64] = {};
    size_t used = 0;
    while (pid_ > 0 && used + 1 < sizeof line && read(fds[0], line + used, 1) == 1 && line[used] != '\n') {
        used++;
    }
    close(fds[0]);
    if (sscanf(line, "port %d", &port_) != 1) {
        port_ = 0;
    }
}

ServerProcess::~ServerProcess()
{
    if (pid_ > 0) {
        kill(pid_, stop_signal_);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace test_support

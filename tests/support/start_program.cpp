// Starting a built program from a test, with its output in files, and waiting for its exit code
// and output.
#include "tests/support/start_program.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/files.h"

namespace test_support
{

void exec_words(std::vector<std::string> words, bool search_path)
{
    std::vector<char *> argv;
    for (std::string &w : words) {
        // The pointers lead into the function's own copy of the words, which stays alive until the
        // exec; looping by value would leave them dangling.
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    if (search_path) {
        execvp(argv[0], argv.data());
    } else {
        execv(argv[0], argv.data());
    }
    _exit(127);
}

pid_t spawn(const Spawn &s)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd_in = s.in_path.empty() ? -1 : open(s.in_path.c_str(), O_RDONLY);
        int fd_out = open(s.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Without a path of its own, stderr shares stdout's descriptor and so its file offset, and
        // neither overwrites the other.
        int fd_err =
            s.err_path.empty() ? fd_out : open(s.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The files are opened before the chdir, so relative paths to them start from the test's
        // folder, whereas a relative argv[0] is looked up from s.cwd.
        if ((!s.in_path.empty() && fd_in < 0) || fd_out < 0 || fd_err < 0 || chdir(s.cwd.c_str()) != 0) {
            _exit(127);
        }
        if (fd_in >= 0) {
            dup2(fd_in, 0);
        }
        dup2(fd_out, 1);
        dup2(fd_err, 2);
        for (const auto &e : s.env) {
            setenv(e.first.c_str(), e.second.c_str(), 1);
        }
        // An ignored signal stays ignored across an exec, so the default is put back for the
        // program.
        signal(SIGINT, SIG_DFL);
        exec_words(s.argv);
    }
    return pid;
}

int wait_exit(pid_t pid)
{
    int status = 0;
    // The check on pid keeps a failed fork's -1 from making waitpid wait for any child.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return -1;
}

Ran run_program(const Spawn &s)
{
    Ran ran;
    // The wait comes first, so the program has ended before its files are read.
    ran.exit_code = wait_exit(spawn(s));
    ran.out = read_file(s.out_path);
    ran.err = s.err_path.empty() ? std::string() : read_file(s.err_path);
    return ran;
}

}  // namespace test_support

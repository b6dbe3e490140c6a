// Test support every test folder may use: whole-file reads and writes, a private temporary
// folder removed with everything in it, and starting a built program with its output in files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace test_support
{

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline bool file_exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

// A new private folder made from `pattern` (ending in XXXXXX); empty when none could be made.
inline std::string make_temp_dir(const std::string &pattern)
{
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
}

inline void remove_tree(const std::string &path)
{
    std::error_code ignored;
    if (!path.empty()) {
        std::filesystem::remove_all(path, ignored);
    }
}

// A private temporary folder, removed with everything in it.
class TempDir
{
  public:
    explicit TempDir(const std::string &pattern = "/tmp/qtk-test-XXXXXX") : path_(make_temp_dir(pattern)) {}
    ~TempDir() { remove_tree(path_); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// In a forked child: runs the program words[0] with the rest as its arguments (looked up on
// PATH with search_path); the child ends with 127 where it cannot be run.
[[noreturn]] inline void exec_words(std::vector<std::string> words, bool search_path = false)
{
    std::vector<char *> argv;
    for (std::string &w : words) {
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

// How a program is started by spawn(): standard output into out_path, standard error into
// err_path (the same file when empty), standard input from in_path (inherited when empty).
struct Spawn {
    std::vector<std::string> argv;
    std::string cwd;
    std::string out_path;
    std::string err_path;
    std::string in_path;
    std::vector<std::pair<std::string, std::string>> env;
};

// Starts the program; its process id, or -1. SIGINT is the default in the child, so that a test
// can interrupt it as a user does even where the test itself runs with SIGINT ignored.
inline pid_t spawn(const Spawn &s)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd_in = s.in_path.empty() ? -1 : open(s.in_path.c_str(), O_RDONLY);
        int fd_out = open(s.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int fd_err =
            s.err_path.empty() ? fd_out : open(s.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
        signal(SIGINT, SIG_DFL);
        exec_words(s.argv);
    }
    return pid;
}

// The exit code of a process that ended; -1 where it was killed or could not be waited for.
inline int wait_exit(pid_t pid)
{
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return -1;
}

}  // namespace test_support

// Shared by the tracer tests: a private temporary directory, whole-file reads and writes, and
// running the trelvik program in a directory with its output captured.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace trc_test
{

class TempDir
{
  public:
    TempDir()
    {
        char tmpl[] = "/tmp/trelvik-test-XXXXXX";
        path_ = mkdtemp(tmpl) != nullptr ? tmpl : "";
    }
    ~TempDir()
    {
        if (!path_.empty()) {
            std::string cmd = "rm -rf '" + path_ + "'";
            (void)system(cmd.c_str());
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline bool file_exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline std::string trelvik_path()
{
    return std::string(QTK_BINARY_DIR) + "/tracer/trelvik";
}

// Runs trelvik with the arguments in `dir`, standard output and error captured in files there.
inline RunResult run_trelvik(const std::string &dir, const std::vector<std::string> &args,
                             const std::string &program = trelvik_path())
{
    std::string out = dir + "/.stdout";
    std::string err = dir + "/.stderr";
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (std::string &w : words) {
            argv.push_back(&w[0]);
        }
        argv.push_back(nullptr);
        int fd_out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int fd_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd_out < 0 || fd_err < 0 || chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        dup2(fd_out, 1);
        dup2(fd_err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    result.out = read_file(out);
    result.err = read_file(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return result;
}

}  // namespace trc_test

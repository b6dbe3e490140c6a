// Starting a built program from a test, with its output in files, and waiting for its exit code
// and output.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace test_support
{

// In a forked child: runs the program words[0] with the rest as its arguments (looked up on
// PATH with search_path); the child ends with 127 where it cannot be run.
[[noreturn]] void exec_words(std::vector<std::string> words, bool search_path = false);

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
pid_t spawn(const Spawn &s);

// The exit code of a process that ended; -1 where it was killed or could not be waited for.
int wait_exit(pid_t pid);

// What a program left when it ended: its exit code as wait_exit() tells it, and its outputs.
struct Ran {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the program to its end; its outputs are read from the files `s` names (err is empty where
// standard error went with standard output).
Ran run_program(const Spawn &s);

}  // namespace test_support

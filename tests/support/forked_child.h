// A child forked beside the test that takes turns with it: each side tells the other a byte and
// waits for the other's, so the two run in a known order without sleeping.
#pragma once

#include <sys/types.h>

#include <functional>

namespace test_support
{

// One side's ends of the two pipes between the test and its child.
class Turns
{
  public:
    Turns(int in, int out) : in_(in), out_(out) {}
    // Tells the other side `c`; whether it was written.
    bool tell(char c = 'x') const;
    // The byte the other side told next; '\0' once the other side has gone.
    char await() const;

  private:
    int in_, out_;
};

// Forks a child that runs `body` with its side of the turns and then ends with _exit(0). The
// test takes its turns through tell() and await(); the child is waited for at the latest when
// the object goes, after the test's ends are closed, so a test that stops early never leaves it
// waiting for a turn.
class ForkedChild
{
  public:
    explicit ForkedChild(const std::function<void(const Turns &)> &body);
    ~ForkedChild();
    ForkedChild(const ForkedChild &) = delete;
    ForkedChild &operator=(const ForkedChild &) = delete;

    bool started() const { return pid_ > 0; }
    bool tell(char c = 'x') const { return turns_.tell(c); }
    char await() const { return turns_.await(); }
    // Waits for the child's end: its exit code, or -1 where it was killed (or never started).
    int wait();

  private:
    void close_ends();

    int to_child_[2] = {-1, -1};
    int to_parent_[2] = {-1, -1};
    Turns turns_{-1, -1};
    pid_t pid_ = -1;
};

}  // namespace test_support

// A child forked beside the test that takes turns with it: each side tells the other a byte and
// waits for the other's, so the two run in a known order without sleeping.
#include "tests/support/forked_child.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support
{

bool Turns::tell(char c) const
{
    return write(out_, &c, 1) == 1;
}

char Turns::await() const
{
    char c = '\0';
    return read(in_, &c, 1) == 1 ? c : '\0';
}

ForkedChild::ForkedChild(const std::function<void(const Turns &)> &body)
{
    if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) {
        close_ends();
        return;
    }
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(to_child_[1]);
        close(to_parent_[0]);
        body(Turns(to_child_[0], to_parent_[1]));
        _exit(0);
    }
    close(to_child_[0]);
    close(to_parent_[1]);
    to_child_[0] = to_parent_[1] = -1;
    turns_ = Turns(to_parent_[0], to_child_[1]);
}

ForkedChild::~ForkedChild()
{
    close_ends();
    wait();
}

int ForkedChild::wait()
{
    int status = 0;
    pid_t pid = pid_;
    pid_ = -1;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return -1;
}

void ForkedChild::close_ends()
{
    for (int *fd : {&to_child_[0], &to_child_[1], &to_parent_[0], &to_parent_[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

}  // namespace test_support

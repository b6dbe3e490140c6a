// The signal handler and the deferred-signal guard, each case in a forked child so that signals end
// the child and not the test.
#include "config_base/sormat_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

namespace
{

struct ChildResult {
    std::string out;
    std::string err;
    int status = 0;
};

std::string drain(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

// Runs body in a child whose standard output and error go to pipes; the child exits with 0 after it.
ChildResult runChild(const std::function<void()> &body)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        setvbuf(stdout, nullptr, _IONBF, 0);
        body();
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    ChildResult result;
    result.err = drain(err[0]);
    result.out = drain(out[0]);
    waitpid(pid, &result.status, 0);
    return result;
}

bool killedBy(const ChildResult &r, int sig)
{
    return WIFSIGNALED(r.status) && WTERMSIG(r.status) == sig;
}

}  // namespace

TEST(SormatSignals, MainHandlerPrintsAndEndsBySignal)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        ChildResult r = runChild([sig] {
            installSignalHandlers();
            raise(sig);
            printf("not reached");
        });
        EXPECT_TRUE(killedBy(r, sig)) << sig;
        EXPECT_EQ(r.out, "\n Received signal " + std::to_string(sig) + ".\n");
    }
}

TEST(SormatSignals, SignalInGuardedRegionIsDeliveredAfterIt)
{
    ChildResult r = runChild([] {
        installSignalHandlers();
        setSignalMessage("held back\n");
        deferSignals(1);
        raise(SIGINT);
        printf("access done, recorded %d\n", getDeferredSignal());
        raiseDeferredSignal();
        printf("not reached");
    });
    EXPECT_TRUE(killedBy(r, SIGINT));
    EXPECT_EQ(r.out, "access done, recorded 2\n\n Received signal 2.\n");
    EXPECT_EQ(r.err, "held back\n");
}

TEST(SormatSignals, LastSignalWinsAndIsRaisedOnce)
{
    ChildResult r = runChild([] {
        installSignalHandlers();
        deferSignals(1);
        raise(SIGINT);
        raise(SIGTERM);
        printf("recorded %d\n", getDeferredSignal());
        raiseDeferredSignal();
    });
    EXPECT_TRUE(killedBy(r, SIGTERM));
    EXPECT_EQ(r.out, "recorded 15\n\n Received signal 15.\n");
}

TEST(SormatSignals, NestedRegionsRaiseWhenTheOutermostEnds)
{
    ChildResult r = runChild([] {
        installSignalHandlers();
        deferSignals(1);
        deferSignals(1);
        raise(SIGQUIT);
        int left = raiseDeferredSignal();
        printf("inner left %d, recorded again %d\n", left, getDeferredSignal());
        raiseDeferredSignal();
        printf("not reached");
    });
    // SIGQUIT is not one of the main handler's signals: its default action ends the child.
    EXPECT_TRUE(killedBy(r, SIGQUIT));
    EXPECT_EQ(r.out, "inner left 0, recorded again 3\n");
}

TEST(SormatSignals, GuardRestoresTheDispositionsOfItsFirstEntry)
{
    ChildResult r = runChild([] {
        installSignalHandlers();
        for (int round = 0; round < 2; round++) {
            deferSignals(1);
            raise(SIGUSR1);
            printf("round %d recorded %d\n", round, getDeferredSignal());
            setDeferredSignal(0);
            raiseDeferredSignal();
        }
        raise(SIGINT);
    });
    EXPECT_TRUE(killedBy(r, SIGINT));
    EXPECT_EQ(r.out, "round 0 recorded 10\nround 1 recorded 10\n\n Received signal 2.\n");
}

TEST(SormatSignals, LeavingWithoutEnteringDoesNothing)
{
    ChildResult r = runChild([] {
        installSignalHandlers();
        printf("%d %d\n", deferSignals(0), raiseDeferredSignal());
        raise(SIGTERM);
    });
    EXPECT_TRUE(killedBy(r, SIGTERM));
    EXPECT_EQ(r.out, "0 0\n\n Received signal 15.\n");
}

TEST(SormatSignals, GuardedAccessReturnsTheAccessResult)
{
    ChildResult r = runChild([] {
        installSignalHandlers();
        int status = guardedAccess([] {
            raise(SIGINT);
            return 7;
        });
        printf("status %d\n", status);
    });
    EXPECT_TRUE(killedBy(r, SIGINT));
    EXPECT_EQ(r.out, "\n Received signal 2.\n");
}

#include "config_base/sormat_signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "config_base/sormat_exit_codes.h"

namespace
{

const int kMainSignals[] = {SIGINT, SIGTERM, SIGPIPE, SIGHUP};
const int kDeferredSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGUSR1};
const size_t kDeferredCount = sizeof(kDeferredSignals) / sizeof(kDeferredSignals[0]);

volatile sig_atomic_t inFatalHandler = 0;

// Guard state; one thread, the handlers only touch recordedSignal and read the message pointer.
int depth = 0;
bool installed = false;
struct sigaction savedActions[kDeferredCount];
volatile sig_atomic_t recordedSignal = 0;
std::atomic<const char *> signalMessage{nullptr};
std::unique_ptr<char[]> signalMessageStore;

int installHandler(int sig, void (*handler)(int), struct sigaction *previous)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted device I/O resumes instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    return sigaction(sig, &action, previous);
}

int installRecorders(bool saveDispositions)
{
    for (size_t i = 0; i < kDeferredCount; i++) {
        if (installHandler(kDeferredSignals[i], recordSignal,
                           saveDispositions ? &savedActions[i] : nullptr)) {
            return -1;
        }
    }
    return 0;
}

// Decimal digits of a non-negative number, without the formatted-output functions (not signal-safe).
size_t appendDecimal(char *out, size_t room, int value)
{
    char digits[16];
    size_t count = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && count < sizeof(digits));
    size_t n = 0;
    while (count > 0 && n < room) {
        out[n++] = digits[--count];
    }
    return n;
}

size_t appendText(char *out, size_t room, const char *text)
{
    size_t n = 0;
    while (text[n] != '\0' && n < room) {
        out[n] = text[n];
        n++;
    }
    return n;
}

}  // namespace

void onFatalSignal(int sig)
{
    if (inFatalHandler) {
        raise(sig);
    }
    inFatalHandler = 1;
    signal(sig, SIG_DFL);

    char line[64];
    size_t n = appendText(line, sizeof(line), "\n Received signal ");
    n += appendDecimal(line + n, sizeof(line) - n, sig);
    n += appendText(line + n, sizeof(line) - n, ".\n");
    ssize_t ignored = write(STDOUT_FILENO, line, n);
    (void)ignored;
    raise(sig);
}

void installSignalHandlers()
{
    for (int sig : kMainSignals) {
        if (installHandler(sig, onFatalSignal, nullptr)) {
            printf("-E- failed to set signal Handler.");
            fflush(stdout);
            exit(SORMAT_EXIT_FAILURE);
        }
    }
}

void recordSignal(int sig)
{
    recordedSignal = sig;
    const char *message = signalMessage.load();
    if (message != nullptr) {
        ssize_t ignored = write(STDERR_FILENO, message, strlen(message));
        (void)ignored;
    }
}

int deferSignals(int mode)
{
    if (mode == 1) {
        bool nested = depth > 0;
        depth++;
        if (!installed) {
            if (installRecorders(true)) {
                return -1;
            }
            installed = true;
            return 0;
        }
        return nested ? 0 : installRecorders(false);
    }
    if (depth == 0) {
        return 0;
    }
    if (--depth > 0) {
        return 0;
    }
    for (size_t i = 0; i < kDeferredCount; i++) {
        if (sigaction(kDeferredSignals[i], &savedActions[i], nullptr)) {
            return -1;
        }
    }
    return 0;
}

int getDeferredSignal()
{
    return recordedSignal;
}

void setDeferredSignal(int sig)
{
    recordedSignal = sig;
}

void setSignalMessage(const char *text)
{
    std::unique_ptr<char[]> copy;
    if (text != nullptr) {
        size_t length = strlen(text);
        copy.reset(new char[length + 1]);
        memcpy(copy.get(), text, length + 1);
    }
    // Publish the new text before the old one is freed, so the handler never sees a freed text.
    signalMessage.store(copy.get());
    signalMessageStore = std::move(copy);
}

int raiseDeferredSignal()
{
    int sig = recordedSignal;
    if (sig == 0) {
        return deferSignals(0);
    }
    recordedSignal = 0;
    int left = deferSignals(0);
    raise(sig);
    return left;
}

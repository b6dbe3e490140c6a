// Signal handling of sormat: the main handler that ends the program by the signal it received, and the
// deferred-signal guard that holds termination signals back while a register access is in progress.
#pragma once

// Installs onFatalSignal for SIGINT, SIGTERM, SIGPIPE and SIGHUP; on failure prints
// "-E- failed to set signal Handler." and exits with 3.
void installSignalHandlers();
void onFatalSignal(int sig);

// Mode 1 enters a guarded region, mode 0 leaves one; -1 when a signal disposition could not be changed.
// While guarded, SIGINT, SIGQUIT, SIGTERM and SIGUSR1 are recorded instead of acted on.
int deferSignals(int mode);
void recordSignal(int sig);
int getDeferredSignal();
void setDeferredSignal(int sig);
// Text the recording handler writes to standard error when it records a signal.
void setSignalMessage(const char *text);
// Leaves the guarded region and raises a recorded signal; returns the result of leaving.
int raiseDeferredSignal();

// Runs one device access inside the guard: enter, access, raise what was recorded.
template <typename Access>
auto guardedAccess(Access &&access) -> decltype(access())
{
    deferSignals(1);
    auto result = access();
    raiseDeferredSignal();
    return result;
}

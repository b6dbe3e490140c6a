#include "tracer/trc_listing_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace
{

// Bytes of a listing after which the kernel is asked to start writing them to disk.
constexpr size_t kWriteBehind = size_t{8} << 20;

}  // namespace

int trc_listing_write(FILE *stream, const char *data, size_t len, size_t *unsynced)
{
    if (len > 0 && fwrite(data, 1, len, stream) != len) {
        return errno != 0 ? errno : EIO;
    }
    *unsynced += len;
    if (*unsynced >= kWriteBehind) {
        *unsynced = 0;
        // A pipe or a terminal refuses, which is fine.
        if (fflush(stream) == 0) {
            sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
        }
    }
    return 0;
}

struct trc_listing_writer {
    FILE *stream = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    // The piece handed over and not yet written, in the buffer the writer holds.
    char *piece = nullptr;
    size_t piece_cap = 0;
    size_t piece_len = 0;
    bool busy = false;
    bool stopping = false;
    int error = 0;  // errno of the failed write; no piece is handed over after it
    size_t unsynced = 0;
    std::thread thread;
};

namespace
{

void write_pieces(trc_listing_writer *w)
{
    std::unique_lock<std::mutex> held(w->lock);
    for (;;) {
        w->changed.wait(held, [w] { return w->busy || w->stopping; });
        if (!w->busy) {
            return;
        }
        // The piece is the writer's alone until busy is cleared; none is handed over after a
        // failed write, so error is still 0 here.
        held.unlock();
        int error = trc_listing_write(w->stream, w->piece, w->piece_len, &w->unsynced);
        held.lock();
        w->error = error;
        w->busy = false;
        w->changed.notify_all();
    }
}

// Waits until the piece handed over is written; the lock is held.
void wait_idle(trc_listing_writer *w, std::unique_lock<std::mutex> &held)
{
    w->changed.wait(held, [w] { return !w->busy; });
}

}  // namespace

trc_listing_writer *trc_listing_writer_start(FILE *stream)
{
    auto *w = new (std::nothrow) trc_listing_writer;
    if (w == nullptr) {
        return nullptr;
    }
    w->stream = stream;
    // Signals are for the program's own thread: the handlers end the run from there.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        w->thread = std::thread(write_pieces, w);
    } catch (const std::exception &) {
        delete w;
        w = nullptr;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return w;
}

int trc_listing_writer_put(trc_listing_writer *w, char **data, size_t *cap, size_t len)
{
    std::unique_lock<std::mutex> held(w->lock);
    wait_idle(w, held);
    if (w->error != 0) {
        return w->error;
    }
    char *written = w->piece;
    size_t written_cap = w->piece_cap;
    w->piece = *data;
    w->piece_cap = *cap;
    w->piece_len = len;
    *data = written;
    *cap = written_cap;
    w->busy = true;
    w->changed.notify_all();
    return 0;
}

int trc_listing_writer_drain(trc_listing_writer *w)
{
    std::unique_lock<std::mutex> held(w->lock);
    wait_idle(w, held);
    return w->error;
}

char *trc_listing_writer_stop(trc_listing_writer *w)
{
    if (w == nullptr) {
        return nullptr;
    }
    {
        std::unique_lock<std::mutex> held(w->lock);
        wait_idle(w, held);
        w->stopping = true;
        w->changed.notify_all();
    }
    w->thread.join();
    char *buffer = w->piece;
    delete w;
    return buffer;
}

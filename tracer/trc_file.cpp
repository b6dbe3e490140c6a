// The tracer's file helpers: a file's size, whether a path is a directory, and input that may
// wait for data until a stop request ends the wait.
#include "tracer/trc_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "device_access/out_file_input.h"
#include "device_access/out_file_names.h"
#include "tracer/trc_error.h"
#include "tracer/trc_log.h"

int64_t trc_get_file_size(const char *path)
{
    TRC_FUNC_SCOPE();
    FILE *file = fopen(path, "rb");
    if (file == nullptr) {
        trc_set_last_error("Failed to open the file for reading: %s, Reason: %s", path, strerror(errno));
        return 0;
    }
    int64_t size = 0;
    if (fseeko(file, 0, SEEK_END) != 0) {
        trc_set_last_error("Reached End Of the file: %s, Reason: %s", path, strerror(errno));
    } else {
        off_t pos = ftello(file);
        if (pos < 0) {
            trc_set_last_error("Failed to get file size: %s, Reason: %s", path, strerror(errno));
        } else {
            size = pos;
        }
    }
    fclose(file);
    return size;
}

int trc_is_directory(const char *path)
{
    struct stat st;
    return path != nullptr && out_file_stat_input(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int trc_input_exists(const char *path)
{
    struct stat st;
    return out_file_stat_input(path, &st) == 0;
}

namespace
{

volatile sig_atomic_t g_input_stop;
volatile sig_atomic_t g_output_stop;

}  // namespace

void trc_request_input_stop(void)
{
    g_input_stop = 1;
    g_output_stop = 1;
}

int trc_input_stop_requested(void)
{
    return g_input_stop != 0;
}

int trc_output_stop_requested(void)
{
    return g_output_stop != 0;
}

void trc_output_stop_forget(void)
{
    g_output_stop = 0;
}

FILE *trc_open_input(const char *path)
{
    return out_file_fopen_input_waiting(path, trc_input_stop_requested);
}

// Cables and the chips behind them, through the cable plug-in loaded at run time.
//
// The plug-in runs with the caller's rights (often root), so it is loaded only from a file and
// a directory that root owns and nobody else may write; the check and the load use the same
// open descriptor, so the file cannot be swapped between them.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_debug.h"

namespace
{

const char *const kDefaultPath = "/opt/quorvane/lib/qtk/vdra_plugins/qcables.so";

// Entry points in the table's slot order (slot 0 is the library handle).
enum Slot {
    kOpen = 1,
    kClose,
    kRead4,
    kWrite4,
    kReadBlock,
    kWriteBlock,
    kChipOpen,
    kChipClose,
    kChipRead4,
    kChipWrite4,
    kChipReadBlock,
    kChipWriteBlock,
    kSlots
};

const char *const kEntryNames[kSlots] = {nullptr,
                                         "qcables_open",
                                         "qcables_close",
                                         "qcables_read4",
                                         "qcables_write4",
                                         "qcables_read4_block",
                                         "qcables_write4_block",
                                         "qcables_chip_open",
                                         "qcables_chip_close",
                                         "qcables_chip_read4",
                                         "qcables_chip_write4",
                                         "qcables_chip_read4_block",
                                         "qcables_chip_write4_block"};

typedef int (*open_fn)(mfile *, int);
typedef int (*close_fn)(mfile *);
typedef int (*read4_fn)(mfile *, unsigned int, uint32_t *);
typedef int (*write4_fn)(mfile *, unsigned int, uint32_t);
typedef int (*block_fn)(mfile *, unsigned int, void *, int);
typedef int (*chip_open_fn)(mfile *, int, int);

struct cable_plugin {
    void *slot[kSlots];
};

// The entry of a slot, or null after the "not found" trace and EOPNOTSUPP.
void *entry(mfile *mf, int slot)
{
    cable_plugin *t = static_cast<cable_plugin *>(mf->cable_plugin);
    void *fn = t ? t->slot[slot] : nullptr;
    if (!fn) {
        if (mdev_debug_on())
            printf("-D- %s was not found\n", kEntryNames[slot]);
        errno = EOPNOTSUPP;
    } else if (mdev_debug_on()) {
        printf("-D- Calling %s\n", kEntryNames[slot]);
    }
    return fn;
}

int traced(int slot, int rc)
{
    if (mdev_debug_on())
        printf("-D- %s return: %d\n", kEntryNames[slot], rc);
    return rc;
}

bool chip(const mfile *mf)
{
    return mf->dev_type == MDEV_CABLE_CHIP;
}

int cable_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    int slot = chip(mf) ? kChipRead4 : kRead4;
    void *fn = entry(mf, slot);
    if (!fn)
        return -1;
    return traced(slot, reinterpret_cast<read4_fn>(fn)(mf, offset, value)) == 0 ? 4 : -1;
}

int cable_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    int slot = chip(mf) ? kChipWrite4 : kWrite4;
    void *fn = entry(mf, slot);
    if (!fn)
        return -1;
    return traced(slot, reinterpret_cast<write4_fn>(fn)(mf, offset, value)) == 0 ? 4 : -1;
}

// The plug-in answers with the bytes it left unmoved; a negative answer is its failure, not a
// count beyond the run.
int cable_block(mfile *mf, int slot, unsigned int offset, void *data, int bytes)
{
    void *fn = entry(mf, slot);
    if (!fn)
        return -1;
    int left = traced(slot, reinterpret_cast<block_fn>(fn)(mf, offset, data, bytes));
    if (left < 0 || left > bytes) {
        errno = EIO;
        return -1;
    }
    return bytes - left;
}

int cable_read_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    return cable_block(mf, chip(mf) ? kChipReadBlock : kReadBlock, offset, data, bytes);
}

int cable_write_block(mfile *mf, unsigned int offset, void *data, int bytes)
{
    return cable_block(mf, chip(mf) ? kChipWriteBlock : kWriteBlock, offset, data, bytes);
}

int cable_plugin_unload(mfile *mf)
{
    cable_plugin *t = static_cast<cable_plugin *>(mf->cable_plugin);
    if (!t)
        return 1;
    dlclose(t->slot[0]);
    free(t);
    mf->cable_plugin = nullptr;
    return 0;
}

// Only root may have planted or be able to change what root is about to run.
bool safe_owner(const struct stat &st)
{
    return st.st_uid == 0 && !(st.st_mode & S_IWOTH);
}

// An open descriptor of the plug-in file, or -1 (with a message when the file is unsafe).
int open_checked(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    char dir[512];
    snprintf(dir, sizeof dir, "%s", path);
    char *slash = strrchr(dir, '/');
    if (!slash)
        snprintf(dir, sizeof dir, ".");
    else if (slash == dir)
        dir[1] = '\0';
    else
        *slash = '\0';
    struct stat fst, dst;
    bool ok = fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode) && stat(dir, &dst) == 0 && safe_owner(fst) &&
              safe_owner(dst);
    if (!ok) {
        fprintf(stderr,
                "-E- The cable plug-in %s is not loaded: it and its directory must be owned by root and "
                "not writable by others\n",
                path);
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

cable_plugin *cable_plugin_load(int which)
{
    // The second default path lay in a folder any local user can write: it is no longer tried,
    // so a second attempt has nothing left to load (and keeps the first attempt's errno).
    if (which != 0)
        return nullptr;
    const char *env = getenv("QCABLES_PATH");
    if (env && strlen(env) > 511) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    int fd = open_checked(env ? env : kDefaultPath);
    if (fd < 0)
        return nullptr;
    cable_plugin *t = static_cast<cable_plugin *>(calloc(1, sizeof(cable_plugin)));
    char byfd[64];
    snprintf(byfd, sizeof byfd, "/proc/self/fd/%d", fd);
    void *lib = t ? dlopen(byfd, RTLD_LAZY) : nullptr;
    close(fd);
    if (!lib) {
        free(t);
        errno = ENOENT;
        return nullptr;
    }
    t->slot[0] = lib;
    dlerror();
    for (int i = 1; i < kSlots; i++) {
        t->slot[i] = dlsym(lib, kEntryNames[i]);
        const char *err = dlerror();
        if (err || !t->slot[i]) {
            fprintf(stderr, "Failed to load the function: %s, error: %s\n", kEntryNames[i],
                    err ? err : "null");
            dlclose(lib);
            free(t);
            errno = ENOENT;
            return nullptr;
        }
    }
    return t;
}

// The cable's open (chip_m -1) or the chip's; the plug-in marks the handle with its kind, and
// from then on the handle's row is that kind's.
int cable_open(mfile *mf, const char *, int arg1, int arg2)
{
    cable_plugin *t = static_cast<cable_plugin *>(mf->cable_plugin);
    int rc;
    errno = 0;
    if (arg2 < 0)
        rc = t && t->slot[kOpen] ? reinterpret_cast<open_fn>(t->slot[kOpen])(mf, arg1) : -1;
    else
        rc =
            t && t->slot[kChipOpen] ? reinterpret_cast<chip_open_fn>(t->slot[kChipOpen])(mf, arg1, arg2) : -1;
    if (rc == 0) {
        mf->backend = mf->dev_type == MDEV_CABLE_CHIP ? &mdev_cable_chip_ops
                      : mf->dev_type == MDEV_CABLE    ? &mdev_cable_ops
                                                      : mf->backend;
        return 0;
    }
    // Unless the cable itself is open, the handle's close is its node's: unload here.
    int err = errno ? errno : EIO;
    if (mf->backend != &mdev_cable_ops)
        cable_plugin_unload(mf);
    errno = err;
    return -1;
}

// The plug-in's close first: a plug-in without one leaves the handle open; then the node.
int cable_close(mfile *mf)
{
    void *fn = entry(mf, kClose);
    if (!fn)
        return MDEV_CLOSE_STAYS_OPEN;
    if (traced(kClose, reinterpret_cast<close_fn>(fn)(mf)) != -1) {
        cable_plugin_unload(mf);
    } else {
        // The plug-in asked to stay loaded; only the table goes with the handle.
        free(mf->cable_plugin);
        mf->cable_plugin = nullptr;
    }
    return mdev_drv_close(mf);
}

// The chip's close does not call the plug-in (its close entry is only required at load), but
// the plug-in is unloaded so that the handle leaves nothing behind.
int cable_chip_close(mfile *mf)
{
    cable_plugin_unload(mf);
    return mdev_drv_close(mf);
}

}  // namespace

const mdev_backend mdev_cable_ops = {
    .name = "cable",
    .kind = MDEV_CABLE,
    .open = cable_open,
    .close = cable_close,
    .read4 = cable_read4,
    .write4 = cable_write4,
    .read_block = cable_read_block,
    .write_block = cable_write_block,
    .chunk = 48,
    .flags = MDEV_BE_WHOLE_BLOCKS,
    .reaches = MDEV_REACHES_CABLE,
};
const mdev_backend mdev_cable_chip_ops = {
    .name = "cable_chip",
    .kind = MDEV_CABLE_CHIP,
    .open = cable_open,
    .close = cable_chip_close,
    .read4 = cable_read4,
    .write4 = cable_write4,
    .read_block = cable_read_block,
    .write_block = cable_write_block,
    .chunk = 4,
    .flags = MDEV_BE_WHOLE_BLOCKS,
    .reaches = MDEV_REACHES_CABLE_CHIP,
};

int mdev_cable_load(mfile *mf, int attempt)
{
    if (mf->cable_plugin)
        return 0;
    cable_plugin *t = cable_plugin_load(attempt);
    if (!t)
        return -1;
    mf->cable_plugin = t;
    return 0;
}

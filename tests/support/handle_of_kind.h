// Handles of access kinds that no device name opens on this platform (switch driver, USB dongle,
// cable kinds, in-band without its MAD library, a remote socket without a server), and bare
// records for the library's own routines that fill one in, for tests of what the library and its
// consumers do with them. Every other test takes its handles from the library's opens, so this is
// the one test file to change with the handle's layout.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <memory>

#include "device_access/mdev_backend.h"

namespace test_support
{

// What a test gives the handle; every other member is zero, and the node descriptors are none.
struct HandleOf {
    uint32_t kind = 0;
    uint32_t flags = 0;
    int remote_socket = -1;
    int local_device = 0;
    const mdev_info *info = nullptr;  // the caller's, not the handle's
    int fd = -1;
    uint8_t i2c_secondary = 0;
    uint32_t i2c_addr_width = 0;
    uint32_t tries = 0;  // the gateway word a dongle transfer counts its tries by
    uint32_t address_space = 0;
    void *direct_ctx = nullptr;         // the caller's, not the handle's
    const mdev_backend *row = nullptr;  // none: the library serves the handle by its kind
};

// Nothing was opened for such a handle, so there is nothing to close: the record is only freed.
struct HandleFree {
    void operator()(mfile *mf) const { free(mf); }
};
using KindHandle = std::unique_ptr<mfile, HandleFree>;

// A handle with the fields its description gives; null only when memory runs out.
inline KindHandle handle_of(const HandleOf &spec)
{
    auto *mf = static_cast<mfile *>(calloc(1, sizeof(mfile)));
    if (mf != nullptr) {
        mf->dev_type = spec.kind;
        mf->dev_flags = spec.flags;
        mf->remote_socket = spec.remote_socket;
        mf->local_device = uint32_t(spec.local_device);
        mf->dinfo = const_cast<mdev_info *>(spec.info);
        mf->fd = spec.fd;
        mf->i2c_secondary = spec.i2c_secondary;
        mf->i2c_addr_width = spec.i2c_addr_width;
        mf->i2c_gw_addr = spec.tries;
        mf->address_space = spec.address_space;
        mf->direct_ctx = spec.direct_ctx;
        mf->backend = spec.row;
        mf->conf_fd = -1;
        mf->lock_fd = -1;
    }
    return KindHandle(mf);
}

inline KindHandle handle_of_kind(uint32_t kind, uint32_t flags = 0)
{
    return handle_of({.kind = kind, .flags = flags});
}

// The access kind of the row an open chose for the handle; 0 when it chose none.
inline uint32_t row_kind(const mfile *mf)
{
    return mf->backend != nullptr ? mf->backend->kind : 0;
}

}  // namespace test_support

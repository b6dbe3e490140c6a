// FPGA devices: through the adapter's FPGA access register, or through the FPGA driver node.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include <errno.h>

#include "device_access/mdev_drv.h"
#include "device_access/mdev_unavailable.h"

namespace
{

// An FPGA behind an adapter is the adapter's configuration node; its close is the node's.
int fpga_open(mfile *mf, const char *, int, int)
{
    mf->restore_type = MDEV_PCICONF;
    mdev_query_vsec(mf);
    return 0;
}

}  // namespace

// The register path cuts blocks itself; the driver node has no block path.
const mdev_backend mdev_fpga_ops = {
    "fpga", MDEV_FPGA, fpga_open, mdev_drv_close, mdev_unavailable_read4, mdev_unavailable_write4,
    mdev_unavailable_block, mdev_unavailable_block, 16, nullptr, 0, MDEV_BE_WHOLE_BLOCKS, nullptr, nullptr, nullptr};
const mdev_backend mdev_fpga_drv_ops = {
    "fpga_drv", MDEV_FPGA_DRV, mdev_unavailable_open, mdev_drv_close, mdev_unavailable_read4,
    mdev_unavailable_write4, nullptr, nullptr, 16, nullptr, 0, 0, nullptr, nullptr, nullptr};

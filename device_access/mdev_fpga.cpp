// FPGA devices: through the adapter's FPGA access register, or through the FPGA driver node.
// Not built yet: every entry point fails with ENOSYS until this back-end arrives.
#include "device_access/mdev_unavailable.h"

const mdev_backend mdev_fpga_ops = MDEV_UNAVAILABLE_BACKEND("fpga");

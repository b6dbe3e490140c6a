// Inside the device access library: access paths of the nodes opened through the `nkvt`
// driver, which their rows (mdev_drv.cpp) and a few other back-ends use.
#ifndef DEVICE_ACCESS_MDEV_DRV_H
#define DEVICE_ACCESS_MDEV_DRV_H

#include <stdint.h>

#include "device_access/vdra.h"

int mdev_mem_read4(mfile *mf, unsigned int offset, uint32_t *value);  // PCI memory and PPC nodes
int mdev_mem_write4(mfile *mf, unsigned int offset, uint32_t value);
int mdev_conf_read4(mfile *mf, unsigned int offset, uint32_t *value);  // configuration nodes
int mdev_conf_write4(mfile *mf, unsigned int offset, uint32_t value);
int mdev_space_read_chunk(mfile *mf, unsigned int offset, void *data, int bytes);
int mdev_space_write_chunk(mfile *mf, unsigned int offset, void *data, int bytes);
int mdev_mif_read4(mfile *mf, unsigned int offset, uint32_t *value);
int mdev_mif_write4(mfile *mf, unsigned int offset, uint32_t value);
int mdev_mif_read_chunk(mfile *mf, unsigned int offset, void *data, int bytes);
int mdev_livefish_read4(mfile *mf, unsigned int offset, uint32_t *value);
int mdev_livefish_write4(mfile *mf, unsigned int offset, uint32_t value);
int mdev_livefish_read_chunk(mfile *mf, unsigned int offset, void *data, int bytes);
int mdev_livefish_write_chunk(mfile *mf, unsigned int offset, void *data, int bytes);
int mdev_bar_gw_read4(mfile *mf, unsigned int offset, uint32_t *value);
int mdev_bar_gw_write4(mfile *mf, unsigned int offset, uint32_t value);
void mdev_query_vsec(mfile *mf);  // the node's capability and the spaces it brings

#endif

// The maker's kernel nodes of a PCI function: its cr node (words through requests, the flush
// after writes) and its configuration node, and the roads of an open that find them.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>

#include "device_access/mdev_pci_direct.h"
#include "wire/cr_space_words.h"

namespace
{

// Requests of the kernel nodes.
constexpr unsigned long kReqNodeParam = 0x8004d501, kReqConfParams = 0x8028d001;
constexpr unsigned long kReqRead4 = 0x800cd101, kReqWrite4 = 0x400cd102;
constexpr unsigned long kReqReadBlock = 0x810cd203, kReqWriteBlock = 0x410cd204;
constexpr unsigned long kReqVpdRead4 = 0x800cd601;
constexpr int kNodeChunk = 256;

struct node_rw {
    uint32_t space, offset, data;
};
struct node_block {
    uint32_t space, offset, size;
    uint8_t data[kNodeChunk];
};

int node_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    node_rw b = {mf->address_space, offset, 0};
    if (ioctl(mf->fd, kReqRead4, &b) != 0)
        return -1;
    *value = b.data;
    return 4;
}

int node_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    node_rw b = {mf->address_space, offset, value};
    return ioctl(mf->fd, kReqWrite4, &b) == 0 ? 4 : -1;
}

// The request of one chunk of n bytes at offset, in the handle's address space.
node_block node_chunk(const mfile *mf, unsigned int offset, int n)
{
    node_block b = {};
    b.space = mf->address_space;
    b.offset = offset;
    b.size = uint32_t(n);
    return b;
}

// The node's block requests carry at most kNodeChunk bytes; a refused read is tried once more.
int node_vsec_block_read(mfile *mf, unsigned int offset, void *data, int bytes)
{
    auto *p = static_cast<uint8_t *>(data);
    for (int done = 0; done < bytes;) {
        int n = bytes - done < kNodeChunk ? bytes - done : kNodeChunk;
        node_block b = node_chunk(mf, offset + unsigned(done), n);
        if (ioctl(mf->fd, kReqReadBlock, &b) != 0 && ioctl(mf->fd, kReqReadBlock, &b) != 0)
            return -1;
        memcpy(p + done, b.data, size_t(n));
        done += n;
    }
    return bytes;
}

int node_vsec_block_write(mfile *mf, unsigned int offset, void *data, int bytes)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (int done = 0; done < bytes;) {
        int n = bytes - done < kNodeChunk ? bytes - done : kNodeChunk;
        node_block b = node_chunk(mf, offset + unsigned(done), n);
        memcpy(b.data, p + done, size_t(n));
        if (ioctl(mf->fd, kReqWriteBlock, &b) != 0)
            return -1;
        done += n;
    }
    return bytes;
}

int node_block_read(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (mf->dev_type == MDEV_PCICONF && mf->vsec_supported)
        return node_vsec_block_read(mf, offset, data, bytes);
    return direct_read4_words(mf, offset, data, bytes);
}

int node_block_write(mfile *mf, unsigned int offset, void *data, int bytes)
{
    if (mf->dev_type == MDEV_PCICONF && mf->vsec_supported)
        return node_vsec_block_write(mf, offset, data, bytes);
    return direct_write4_words(mf, offset, data, bytes);
}

int node_close(mfile *mf)
{
    return direct_unmap_and_close(mf);
}

int node_read4_flush(mfile *mf, unsigned int offset, uint32_t *value)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    if (ctx->flush_pending) {
        if (direct_flush_node(mf) != 0)
            return -1;
        ctx->flush_pending = 0;
    }
    return node_read4(mf, offset, value);
}

// The function the roads open, and the name its device record keeps.
struct NodeFunction {
    unsigned dom, bus, dev, func;
    const char *name;
};

void attach(mfile *mf, const NodeFunction &f)
{
    pci_direct_attach_info(mf, f.name, f.dom, f.bus, f.dev, f.func);
}

// A node's operations: its own words, blocks in chunks of the node's requests.
void install_node_ops(pci_direct_ctx *ctx, direct_read4_fn read4, direct_write4_fn write4)
{
    ctx->op_read4 = read4;
    ctx->op_write4 = write4;
    ctx->op_read4_block = node_block_read;
    ctx->op_write4_block = node_block_write;
    ctx->op_close = node_close;
}

// The cr node, with the configuration node as its alternate road: 0 opened, 1 no cr node answers
// (the configuration node is the road then), -1 failed.
int cr_node_road(mfile *mf, const char *cr, const char *conf, const NodeFunction &f)
{
    if ((mf->fd = open(cr, O_RDWR | O_SYNC | O_CLOEXEC)) < 0)
        return 1;
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    mf->dev_type = MDEV_PCI_MEM;
    install_node_ops(ctx, node_read4_flush, node_write4_flush);
    uint32_t param = 0;
    if (ioctl(mf->fd, kReqNodeParam, &param) != 0) {
        direct_unmap_and_close(mf);
        return 1;
    }
    mf->wa_addr = CR_WA_BASE_ADDR + 4 * param;
    int rc = direct_flush_init(mf);
    attach(mf, f);
    if (rc != 0) {
        direct_unmap_and_close(mf);
        if (errno == 0 || rc == 1)
            errno = ENODEV;
        return -1;
    }
    if ((mf->conf_fd = open(conf, O_RDWR | O_SYNC | O_CLOEXEC)) < 0) {
        mf->conf_fd = -1;
        return -1;
    }
    mf->interface_kind = MDEV_PCICONF;
    ctx->alt_op_read4 = node_read4;
    ctx->alt_op_write4 = node_write4;
    ctx->alt_op_read4_block = direct_read4_words;
    ctx->alt_op_write4_block = direct_write4_words;
    return 0;
}

int conf_node_road(mfile *mf, const char *conf, const NodeFunction &f)
{
    if ((mf->fd = open(conf, O_RDWR | O_SYNC | O_CLOEXEC)) < 0) {
        mf->fd = -1;
        return -1;
    }
    uint32_t params[10] = {};
    if (ioctl(mf->fd, kReqConfParams, params) != 0) {
        fprintf(stderr, "-E- Failed to get Device PARAMS!\n");
        return -1;
    }
    mf->vsec_supported = params[9];
    if (mf->vsec_supported) {
        mf->supported_spaces |= 0x10f;
        mf->address_space = 2;
    }
    mf->dev_type = MDEV_PCICONF;
    install_node_ops(direct_ctx_of(mf), node_read4, node_write4);
    attach(mf, f);
    return 0;
}

}  // namespace

int direct_flush_node(mfile *mf)
{
    if (node_write4(mf, mf->wa_addr, 0) != 4)
        return -1;
    for (unsigned long i = 0; i < DIRECT_FLUSH_POLLS; i++) {
        uint32_t v;
        if (node_read4(mf, mf->wa_addr, &v) != 4)
            return -1;
        if (v == 0)
            return 0;
    }
    errno = ETIMEDOUT;
    return -1;
}

int node_write4_flush(mfile *mf, unsigned int offset, uint32_t value)
{
    if (node_write4(mf, offset, value) != 4)
        return 0;
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    ctx->flush_pending = ctx->flush_required;
    return 4;
}

int direct_node_roads(mfile *mf, int road, unsigned dom, unsigned bus, unsigned dev, unsigned func,
                      const char *name)
{
    pci_direct_ctx *ctx = direct_ctx_of(mf);
    ctx->flush_required = ctx->flush_pending = 0;
    ctx->ioctl_flush = 1;
    char cr[DIRECT_PATH_MAX], conf[DIRECT_PATH_MAX];
    snprintf(cr, sizeof cr, "%s/%4.4x:%2.2x:%2.2x.%1.1x_kvtcr", mdev_node_dir, dom, bus, dev, func);
    snprintf(conf, sizeof conf, "%s/%4.4x:%2.2x:%2.2x.%1.1x_kvtconf", mdev_node_dir, dom, bus, dev, func);
    const NodeFunction f = {dom, bus, dev, func, name};
    if (road == PCI_ROAD_CR_NODE) {
        int rc = cr_node_road(mf, cr, conf, f);
        if (rc != 1)
            return rc;
    }
    return conf_node_road(mf, conf, f);
}

int direct_vpd_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    // The request belongs to the configuration node: a handle on its cr node switches over.
    bool on_cr = mf->dev_type != MDEV_PCICONF;
    if (on_cr)
        mswitch_pci_access(mf);
    uint32_t block[3] = {offset, 0, 0};
    int rc = ioctl(mf->fd, kReqVpdRead4, block);
    int err = errno;
    if (on_cr)
        mswitch_pci_access(mf);
    if (rc != 0) {
        errno = err;
        return -1;
    }
    *value = block[2];
    return 0;
}

// The simulated `nkvt` driver: device nodes of the set-up, opened as descriptors, and cr-space,
// VPD and address-space access over the simulated device.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <map>

#include "platform/plat_drivers.h"
#include "sim/sim_i2c_bus.h"

namespace plat
{

namespace
{

const char kSig[] = "NKVTManagementInterface";
// A node is opened by its name or by its path in the driver's node folder; no other path names it.
const char kNodeFolder[] = "/dev/kvt/";
// The library puts this before a USB dongle's node name (one that holds "qdusb"), and before no
// other name: it names no other node.
const char kUsbPrefix[] = "NONE/";

constexpr uint32_t I = PLAT_MGMT_PARAM_IN, O = PLAT_MGMT_PARAM_OUT, IO = PLAT_MGMT_PARAM_INOUT;

const CallbackDecl kDecls[] = {
    {16, 3, {4, 2048, 4}, {O, O, O}}, {17, 3, {32, 4, 4}, {I, O, O}},   {18, 2, {4, 4}, {I, O}},
    {19, 3, {4, 36, 4}, {I, O, O}},   {20, 3, {4, 8, 4}, {I, IO, O}},   {21, 3, {4, 8, 4}, {I, IO, O}},
    {22, 3, {4, 4, 4}, {I, IO, O}},   {23, 3, {4, 12, 4}, {I, IO, O}},  {24, 3, {4, 12, 4}, {I, I, O}},
    {25, 3, {4, 268, 4}, {I, IO, O}}, {26, 3, {4, 268, 4}, {I, IO, O}}, {27, 3, {4, 4, 4}, {I, IO, O}},
};

// Bus access of management-interface nodes; the signature does not declare these.
const CallbackDecl kExtra[] = {
    {2, 3, {4, 32, 4}, {I, IO, O}},
    {3, 3, {4, 32, 4}, {I, IO, O}},
    {4, 3, {4, 32, 4}, {I, IO, O}},
    {1799, 3, {4, 16, 4}, {I, IO, O}},
};

struct BusBlock {
    uint32_t opcode, addr_width, secondary, length, reserved, offset;
    void *data;
};
static_assert(sizeof(BusBlock) == 32, "bus block layout");

struct SpaceBlock {
    uint32_t space, offset, size;
    uint8_t data[256];
};
static_assert(sizeof(SpaceBlock) == 268, "address-space block layout");

// Open descriptors and the node each one reaches. Never destroyed (see the platform's state).
std::map<int, size_t> &open_nodes()
{
    static auto &nodes = *new std::map<int, size_t>;
    return nodes;
}

uint32_t get32(const void *p, size_t word = 0)
{
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t *>(p) + 4 * word, 4);
    return v;
}

void put32(void *p, size_t word, uint32_t v)
{
    memcpy(static_cast<uint8_t *>(p) + 4 * word, &v, 4);
}

const sim::NodeSpec *node_of(int fd)
{
    auto it = open_nodes().find(fd);
    return it == open_nodes().end() ? nullptr : &setup().config().nodes[it->second];
}

uint32_t list_nodes(void **p)
{
    const auto &nodes = setup().config().nodes;
    char *table = static_cast<char *>(p[1]);
    for (size_t i = 0; i < nodes.size(); i++)
        memcpy(table + 32 * i, nodes[i].name.c_str(), nodes[i].name.size() + 1);
    put32(p[0], 0, uint32_t(nodes.size()));
    return DRV_OK;
}

uint32_t open_node(void **p)
{
    const char *name = static_cast<const char *>(p[0]);
    if (!memchr(name, '\0', 32))
        return DRV_NO_ENTRY;
    if (strncmp(name, kNodeFolder, strlen(kNodeFolder)) == 0)
        name += strlen(kNodeFolder);
    else if (strncmp(name, kUsbPrefix, strlen(kUsbPrefix)) == 0 && strstr(name, "qdusb"))
        name += strlen(kUsbPrefix);
    const sim::NodeSpec *node = setup().find_node(name);
    if (!node)
        return DRV_NO_ENTRY;
    sim::Device *dev = setup().device(node->device);
    if (!dev)
        return DRV_IO;
    // A real descriptor on the device's cr-space store: unique in the process, and a livefish
    // node's positioned reads and writes reach the same words.
    int fd = open(dev->space_path(sim::SPACE_CR).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return DRV_IO;
    open_nodes()[fd] = size_t(node - setup().config().nodes.data());
    put32(p[1], 0, uint32_t(fd));
    return DRV_OK;
}

uint32_t close_node(int fd)
{
    if (!open_nodes().erase(fd))
        return DRV_BAD_FD;
    close(fd);
    return DRV_OK;
}

uint32_t pci_info(const sim::NodeSpec &node, void *block)
{
    const sim::DeviceSpec &d = setup().config().devices[node.device];
    const uint32_t words[9] = {d.domain, d.bus,       d.dev,       node.function,     0,
                               d.pci_id, d.vendor_id, d.subsys_id, d.subsys_vendor_id};
    memcpy(block, words, sizeof words);
    return DRV_OK;
}

uint32_t space_access(sim::Device &dev, bool vsec, bool write, void *block)
{
    auto *b = static_cast<SpaceBlock *>(block);
    if (!vsec)
        return DRV_NOT_SUPPORTED;
    if (b->size > sizeof b->data)
        return DRV_IO;
    bool ok = write ? dev.write_block(b->space, b->offset, b->data, b->size)
                    : dev.read_block(b->space, b->offset, b->data, b->size);
    return ok ? DRV_OK : DRV_IO;
}

uint32_t bus_access(sim::Device &dev, uint64_t id, void *block)
{
    auto *b = static_cast<BusBlock *>(block);
    if (!b->data || (id != 4 && b->length != 4) || b->length > 4096)
        return DRV_IO;
    bool ok = id == 3 ? dev.write_block(sim::SPACE_CR, b->offset, b->data, b->length)
                      : dev.read_block(sim::SPACE_CR, b->offset, b->data, b->length);
    return ok ? DRV_OK : DRV_IO;
}

// The driver's combined I2C transfer: a message array {address, flags (1 read), length, buffer}
// and its count, each message a start to its address and its bytes, then one stop.
uint32_t i2c_transfer(sim::Device &dev, const void *block)
{
    struct Msg {
        uint16_t addr, flags, len, pad;
        uint8_t *buf;
    };
    static_assert(sizeof(Msg) == 16, "I2C message layout");
    sim::I2cBus *bus = sim::i2c_bus_of(dev);
    const Msg *msgs;
    memcpy(&msgs, block, sizeof msgs);
    uint32_t count = get32(block, 2);
    if (!bus || !msgs || count == 0 || count > 2)
        return DRV_IO;
    bool ok = true;
    for (uint32_t m = 0; m < count && ok; m++) {
        const Msg &msg = msgs[m];
        ok = msg.buf && msg.addr < 0x80 && bus->start(uint8_t(msg.addr));
        for (uint16_t i = 0; i < msg.len && ok; i++) {
            if (msg.flags & 1)
                msg.buf[i] = bus->read_byte();
            else
                ok = bus->write_byte(msg.buf[i]);
        }
    }
    bus->stop();
    return ok ? DRV_OK : DRV_IO;
}

// Calls on an open descriptor; p[1] is the call's block.
uint32_t node_call(uint64_t id, const sim::NodeSpec &node, void *block)
{
    const sim::DeviceSpec &spec = setup().config().devices[node.device];
    sim::Device *dev = setup().device(node.device);
    if (!dev)
        return DRV_IO;
    uint32_t v;
    switch (id) {
        case 19:
            return pci_info(node, block);
        case 20:
            if (!dev->read(sim::SPACE_CR, get32(block, 0), v))
                return DRV_IO;
            put32(block, 1, v);
            return DRV_OK;
        case 21:
            return dev->write(sim::SPACE_CR, get32(block, 0), get32(block, 1)) ? DRV_OK : DRV_IO;
        case 22:
            put32(block, 0, spec.wa_index);
            return DRV_OK;
        case 23:
            if (!dev->read(sim::SPACE_VPD, get32(block, 0), v))
                return DRV_IO;
            put32(block, 2, v);
            return DRV_OK;
        case 24:
            return dev->write(sim::SPACE_VPD, get32(block, 0), get32(block, 2)) ? DRV_OK : DRV_IO;
        case 25:
        case 26:
            return space_access(*dev, spec.vsec, id == 26, block);
        case 27:
            put32(block, 0, spec.vsec ? 1 : 0);
            return DRV_OK;
        case 1799:
            return i2c_transfer(*dev, block);
        default:
            return bus_access(*dev, id, block);
    }
}

int serve(uint64_t id, void **p)
{
    // Every call's last parameter is the driver status.
    void *status = p[id == 18 ? 1 : 2];
    uint32_t st;
    if (take_status_fault(kSig, id, st)) {
        put32(status, 0, st);
        return PLAT_RC_OK;
    }
    if (id == 16)
        st = list_nodes(p);
    else if (id == 17)
        st = open_node(p);
    else if (id == 18)
        st = close_node(int(get32(p[0])));
    else if (const sim::NodeSpec *node = node_of(int(get32(p[0]))))
        st = node_call(id, *node, p[1]);
    else
        st = DRV_BAD_FD;
    put32(status, 0, st);
    return PLAT_RC_OK;
}

}  // namespace

const Driver nkvt_driver = {
    kSig, 0x01000000, kDecls, sizeof kDecls / sizeof kDecls[0], kExtra, sizeof kExtra / sizeof kExtra[0],
    serve};

void nkvt_reset()
{
    for (auto &n : open_nodes())
        close(n.first);
    open_nodes().clear();
}

}  // namespace plat

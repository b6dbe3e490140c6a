// The simulated network adapter driver: the uplink names of a PCI function. Both generations'
// signatures are served by the same driver.
#include <string.h>

#include "platform/plat_drivers.h"

namespace plat
{

namespace
{

constexpr uint32_t I = PLAT_MGMT_PARAM_IN, O = PLAT_MGMT_PARAM_OUT, IO = PLAT_MGMT_PARAM_INOUT;
constexpr uint64_t kGetUplinkByPciAddr = 25;

// Each row is a callback id, its parameter count, then the sizes and the directions of those
// parameters. The sizes of 25 must stay equal to the structs below, since serve reads and writes
// its two blocks through them.
const CallbackDecl kDecls[] = {
    {16, 2, {36, 128}, {IO, O}}, {17, 2, {36, 6}, {IO, O}},     {18, 2, {36, 4}, {IO, O}},
    {19, 2, {36, 804}, {IO, O}}, {20, 2, {36, 24}, {IO, O}},    {21, 2, {36, 64}, {IO, O}},
    {22, 2, {36, 4}, {IO, O}},   {23, 2, {36, 32772}, {IO, O}}, {24, 2, {36, 4100}, {IO, O}},
    {25, 2, {5, 69}, {I, O}},    {26, 2, {36, 5}, {IO, O}},
};

struct __attribute__((packed)) PciAddr {
    uint16_t domain;
    uint8_t bus, dev, fn;
};
// Packing puts status at byte 65, right after the 64 bytes of names and the count, for 69 in all.
// With natural alignment it would move to 68 and the block would outgrow its declared size.
struct __attribute__((packed)) UplinkAnswer {
    char names[2][32];
    uint8_t count;
    uint32_t status;
};
static_assert(sizeof(PciAddr) == 5 && sizeof(UplinkAnswer) == 69, "uplink blocks");

uint32_t uplinks(const PciAddr &a, UplinkAnswer &ans)
{
    const sim::Config &cfg = setup().config();
    bool found = false;
    for (const sim::NodeSpec &n : cfg.nodes) {
        const sim::DeviceSpec &d = cfg.devices[n.device];
        if (d.domain != a.domain || d.bus != a.bus || d.dev != a.dev || n.function != a.fn)
            continue;
        // A function may have several nodes, so the search goes on past one without uplinks. If
        // none has any, the answer is still DRV_OK, with the count left as it came.
        found = true;
        if (n.uplinks.empty())
            continue;
        for (size_t i = 0; i < n.uplinks.size(); i++)
            memcpy(ans.names[i], n.uplinks[i].c_str(), n.uplinks[i].size() + 1);
        ans.count = uint8_t(n.uplinks.size());
        break;
    }
    return found ? DRV_OK : DRV_NO_ENTRY;
}

// The handler receives no signature, so each driver gets its own instance and takes only the
// faults set under its own name.
template <const char *Sig>
int serve(uint64_t id, void **p)
{
    // Only the uplink query is modelled; the other callbacks answer with zeroed blocks.
    if (id != kGetUplinkByPciAddr)
        return PLAT_RC_OK;
    PciAddr addr;
    memcpy(&addr, p[0], sizeof addr);
    auto *ans = static_cast<UplinkAnswer *>(p[1]);
    uint32_t st;
    // An injected status replaces the lookup and travels inside the block, while the platform call
    // itself still succeeds.
    ans->status = take_status_fault(Sig, id, st) ? st : uplinks(addr, *ans);
    return PLAT_RC_OK;
}

constexpr char kSig4[] = "nqvr4_en_mgmtIF";
constexpr char kSig5[] = "nqvr5_en_mgmtIF";

}  // namespace

const Driver nic_driver_4 = {kSig4,   0x01010000, kDecls,      sizeof kDecls / sizeof kDecls[0],
                             nullptr, 0,          serve<kSig4>};
const Driver nic_driver_5 = {kSig5,   0x01010000, kDecls,      sizeof kDecls / sizeof kDecls[0],
                             nullptr, 0,          serve<kSig5>};

}  // namespace plat

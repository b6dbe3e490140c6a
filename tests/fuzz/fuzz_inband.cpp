// Plays the fabric behind the in-band back-end: the tests' MAD library hands every datagram to
// this harness, which answers from the input in turn. Each answer is one flag byte (bit 0: no
// answer at all; bits 1-7: the MAD status of SMP answers) and then the payload bytes that fill
// the answer's data area (64 bytes for SMPs, 232 for GMPs), as far as the input goes. The
// back-end opens both name forms (the probe included) and runs every operation it offers; any
// answer must fail cleanly.
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "device_access/mib_inband.h"
#include "device_access/mib_semaphore.h"
#include "device_access/mreg_access.h"
#include "tests/device_access/fake_ibmad.h"

namespace
{

const uint8_t *g_data;
size_t g_size, g_at;

// The next answer into buf (len bytes); null for no answer.
uint8_t *answer(uint8_t *buf, size_t len, int *status)
{
    if (g_at >= g_size)
        return nullptr;
    uint8_t flags = g_data[g_at++];
    if (status)
        *status = flags >> 1;
    if (flags & 1)
        return nullptr;
    size_t n = g_size - g_at < len ? g_size - g_at : len;
    memcpy(buf, g_data + g_at, n);
    g_at += n;
    return buf;
}

int resolve(void *, const char *, int, ib_portid_t *out)
{
    out->lid = 1;
    return 0;
}

uint8_t *smp(void *, int, uint8_t *data, unsigned, unsigned, int *status)
{
    return answer(data, 64, status);
}

uint8_t *vendor(void *, uint8_t *data, const ib_vendor_call_t *)
{
    return answer(data, 232, nullptr);
}

const fake_ibmad_fabric g_fabric = {nullptr, resolve, smp, vendor};
bool g_ready = false;

void set_up()
{
    // The harness keeps the library loaded, so every open reaches the same copy and its fabric.
    void *lib = dlopen(FUZZ_IBMAD, RTLD_NOW);
    if (!lib)
        abort();
    auto set = reinterpret_cast<fake_ibmad_set_fabric_fn>(dlsym(lib, "fake_ibmad_set_fabric"));
    if (!set)
        abort();
    set(&g_fabric);
    mib_ibmad_names[0] = FUZZ_IBMAD;
    mib_ibmad_names[1] = nullptr;
    g_ready = true;
}

void exercise(mfile *mf)
{
    uint32_t words[80] = {};
    uint32_t v = 0;
    mread4(mf, 0xf0014, &v);
    mwrite4(mf, 0x100, v);
    mread4_block(mf, 0x1000, words, int(sizeof words));
    mwrite4_block(mf, 0x1000, words, 120);
    uint8_t reg[600] = {};
    int status = 0;
    mreg_access(mf, 0x9042, REG_ACCESS_METHOD_GET, reg, 44, 44, 44, &status);
    mib_send_gmp_access_reg_mad(mf, reg, sizeof reg, 0x9042, 1);
    uint8_t smp_data[MIB_SMP_DATA_SIZE] = {};
    mib_smp_get(mf, smp_data, 0x11, 0);
    mib_smp_set(mf, smp_data, MIB_ATTR_SEMAPHORE, 0);
    uint32_t key = 0;
    uint8_t lease = 0, lease_exp = 0;
    mib_semaphore_op(mf, VS_MAD_SEM_LOCK, 0, 0, &key, &lease, &lease_exp, 1);
    mib_semaphore_query(mf);
    mswreset(mf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_ready)
        set_up();
    g_data = data;
    g_size = size;
    g_at = 0;
    for (const char *name : {"lid-1", "iblid-2,dev0,1"}) {
        mfile *mf = mopen(name);
        if (mf) {
            exercise(mf);
            mclose(mf);
        }
    }
    return 0;
}

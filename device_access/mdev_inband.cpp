// In-band access through vendor-specific management datagrams. The MAD library is loaded at
// run time by name, so that a program without an InfiniBand stack still runs; every datagram
// goes through its entry points, and this file only fills methods, classes, attributes,
// modifiers and payloads.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <infiniband/mad.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device_access/mdev_backend.h"
#include "device_access/mib_inband.h"
#include "device_access/mreg_access.h"
#include "wire/dev_hw_ids.h"

const char *mib_ibmad_names[3] = {"libibmad.so.5", "libibmad.so.12", nullptr};

namespace
{

const uint32_t kOui = 0x1405;
const int kSmpDwords = 14;
const int kGmpDwords = 56;
const int kGmpData = 232;
const int kRegChunk = 220;
const int kCapsDwords = 58;
const unsigned kAttrCr = 0xff50, kAttrGmpCr = 0x50, kAttrGmpReg = 0x51, kAttrCaps = 0x17, kAttrReset = 0x12;
const unsigned kAttrNodeInfo = 0x11, kAttrSwitchInfo = 0x12;
const unsigned kClassCr = 0x09, kClassVs = 0x0a;

// Older adapters and switches whose in-band cr-space goes by GMP even when SMP answers.
const uint32_t kGmpDeviceIds[] = {0x5a44, 0x6340, 0x634a, 0x6368, 0x6372, 0x6732,
                                  0x673c, 0x6746, 0x6750, 0x675a, 0xbd34};

typedef struct ibmad_port *(*open_port_fn)(char *, int, int *, int);
typedef void (*close_port_fn)(struct ibmad_port *);
typedef uint8_t *(*vendor_call_fn)(void *, ib_portid_t *, ib_vendor_call_t *, struct ibmad_port *);
typedef int (*resolve_fn)(ib_portid_t *, char *, enum MAD_DEST, ib_portid_t *, const struct ibmad_port *);
typedef uint8_t *(*smp_fn)(void *, ib_portid_t *, unsigned, unsigned, unsigned, const struct ibmad_port *);
typedef uint8_t *(*smp_status_fn)(void *, ib_portid_t *, unsigned, unsigned, unsigned, int *,
                                  const struct ibmad_port *);
typedef void (*set_int_fn)(struct ibmad_port *, int);
typedef uint32_t (*get_field_fn)(void *, int, enum MAD_FIELDS);
typedef char *(*portid2str_fn)(ib_portid_t *);

struct ibvsmad_mfile {
    struct ibmad_port *srcport;
    ib_portid_t portid;
    uint32_t use_smp;
    uint32_t timeout;
    uint32_t retries;
    uint64_t vkey;
    uint32_t dest_type;
    void *dl_handle;
    open_port_fn mad_rpc_open_port;
    close_port_fn mad_rpc_close_port;
    vendor_call_fn ib_vendor_call_via;
    resolve_fn ib_resolve_portid_str_via;
    smp_fn smp_query_via;
    smp_status_fn smp_query_status_via;
    smp_fn smp_set_via;
    smp_status_fn smp_set_status_via;
    set_int_fn mad_rpc_set_retries;
    set_int_fn mad_rpc_set_timeout;
    get_field_fn mad_get_field;
    portid2str_fn portid2str;
    int *ibdebug;
};

void ib_err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void ib_err(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    printf("-E- ibvsmad : ");
    vprintf(fmt, ap);
    printf("\n");
    va_end(ap);
}

ibvsmad_mfile *ctx_of(mfile *mf)
{
    return mf ? static_cast<ibvsmad_mfile *>(mf->ibvsmad) : nullptr;
}

struct Symbol {
    const char *name;
    size_t slot;  // offset of the entry in the context
    bool optional;
};

const Symbol kSymbols[] = {
    {"mad_rpc_open_port", offsetof(ibvsmad_mfile, mad_rpc_open_port), false},
    {"mad_rpc_close_port", offsetof(ibvsmad_mfile, mad_rpc_close_port), false},
    {"ib_vendor_call_via", offsetof(ibvsmad_mfile, ib_vendor_call_via), false},
    {"ib_resolve_portid_str_via", offsetof(ibvsmad_mfile, ib_resolve_portid_str_via), false},
    {"smp_query_via", offsetof(ibvsmad_mfile, smp_query_via), false},
    {"smp_query_status_via", offsetof(ibvsmad_mfile, smp_query_status_via), true},
    {"smp_set_via", offsetof(ibvsmad_mfile, smp_set_via), false},
    {"smp_set_status_via", offsetof(ibvsmad_mfile, smp_set_status_via), true},
    {"mad_rpc_set_retries", offsetof(ibvsmad_mfile, mad_rpc_set_retries), false},
    {"mad_rpc_set_timeout", offsetof(ibvsmad_mfile, mad_rpc_set_timeout), false},
    {"mad_get_field", offsetof(ibvsmad_mfile, mad_get_field), false},
    {"portid2str", offsetof(ibvsmad_mfile, portid2str), false},
    {"ibdebug", offsetof(ibvsmad_mfile, ibdebug), false},
};

int load_library(ibvsmad_mfile *ctx)
{
    for (int i = 0; mib_ibmad_names[i] && !ctx->dl_handle; i++)
        ctx->dl_handle = dlopen(mib_ibmad_names[i], RTLD_LAZY);
    if (!ctx->dl_handle) {
        const char *err = dlerror();
        ib_err("%s", err ? err : "no MAD library");
        errno = EINVAL;
        return -1;
    }
    dlerror();
    for (const Symbol &s : kSymbols) {
        void *p = dlsym(ctx->dl_handle, s.name);
        const char *err = dlerror();
        if ((err || !p) && !s.optional) {
            ib_err("%s", err ? err : s.name);
            errno = EINVAL;
            return -1;
        }
        memcpy(reinterpret_cast<char *>(ctx) + s.slot, &p, sizeof p);
    }
    return 0;
}

// A whole number in any base; false when text trails it or nothing was read.
bool whole_number(const char *text, unsigned long long *out)
{
    char *end = nullptr;
    errno = 0;
    *out = strtoull(text, &end, 0);
    return end != text && *end == '\0' && errno == 0;
}

void put_vkey(uint8_t *data, uint64_t vkey)
{
    for (int i = 0; i < 8; i++)
        data[i] = uint8_t(vkey >> (56 - 8 * i));
}

void put_dwords(uint8_t *data, const uint32_t *words, int count)
{
    for (int i = 0; i < count; i++) {
        uint32_t be = htonl(words[i]);
        memcpy(data + 4 * i, &be, 4);
    }
}

void get_dwords(uint32_t *words, const uint8_t *data, int count)
{
    for (int i = 0; i < count; i++) {
        uint32_t be;
        memcpy(&be, data + 4 * i, 4);
        words[i] = ntohl(be);
    }
}

uint8_t *vendor_call(ibvsmad_mfile *ctx, uint8_t *data, unsigned method, unsigned cls, unsigned attr,
                     unsigned mod)
{
    ib_vendor_call_t call;
    memset(&call, 0, sizeof call);
    call.method = method;
    call.mgmt_class = cls;
    call.attrid = attr;
    call.mod = mod;
    call.oui = kOui;
    return ctx->ib_vendor_call_via(data, &ctx->portid, &call, ctx->srcport);
}

// One cr-space request of `count` dwords; method 1 reads, anything else writes.
int cr_access(ibvsmad_mfile *ctx, uint32_t addr, int method, int count, uint32_t *words,
              bool force_gmp = false)
{
    if (ctx->use_smp && !force_gmp) {
        if (count > kSmpDwords) {
            ib_err("size is too big, maximum number of dwords is %d", kSmpDwords);
            errno = EINVAL;
            return -1;
        }
        uint8_t data[IB_SMP_DATA_SIZE] = {};
        put_vkey(data, ctx->vkey);
        unsigned mod = (addr & 0xffff) | (uint32_t(count & 0x3f) << 16) | ((addr >> 16 & 0xff) << 24);
        if (method != 1)
            put_dwords(data + 8, words, count);
        uint8_t *ans = method == 1 ? ctx->smp_query_via(data, &ctx->portid, kAttrCr, mod, 0, ctx->srcport)
                                   : ctx->smp_set_via(data, &ctx->portid, kAttrCr, mod, 0, ctx->srcport);
        if (!ans)
            return -1;
        if (method == 1)
            get_dwords(words, ans + 8, count);
        return 0;
    }
    if (count > kGmpDwords) {
        ib_err("size (%d) is too big, maximum num of dwords is %d", count, kGmpDwords);
        errno = EINVAL;
        return -1;
    }
    uint8_t data[kGmpData] = {};
    put_vkey(data, ctx->vkey);
    unsigned mod = (addr & 0xffff) | (uint32_t(count & 0xff) << 16) | ((addr >> 16 & 0xff) << 24);
    if (method == 2)
        put_dwords(data + 8, words, count);
    uint8_t *ans = vendor_call(ctx, data, method == 1 ? 1 : 2, kClassCr, kAttrGmpCr, mod);
    if (!ans)
        return -1;
    get_dwords(words, ans + 8, count);
    return 0;
}

const char *dest_text(ibvsmad_mfile *ctx)
{
    const char *s = ctx->portid2str(&ctx->portid);
    return s ? s : "";
}

int smp_call(mfile *mf, uint8_t *data, unsigned attr, unsigned mod, bool set, const char *who)
{
    ibvsmad_mfile *ctx = ctx_of(mf);
    if (!ctx || !data) {
        ib_err("%s failed. Null Param.", who);
        errno = EINVAL;
        return ME_BAD_PARAMS;
    }
    int status = -1;
    uint8_t *ans;
    smp_status_fn with_status = set ? ctx->smp_set_status_via : ctx->smp_query_status_via;
    if (with_status)
        ans = with_status(data, &ctx->portid, attr, mod, 0, &status, ctx->srcport);
    else
        ans = (set ? ctx->smp_set_via : ctx->smp_query_via)(data, &ctx->portid, attr, mod, 0, ctx->srcport);
    if (ans && status <= 0)
        return 0;
    if (!ans && status == -1)
        return -1;
    return mad_status_to_me_status(uint16_t(status));
}

int mib_vs_get(mfile *mf, unsigned attr, unsigned mod, uint32_t *words, int count)
{
    ibvsmad_mfile *ctx = ctx_of(mf);
    if (!ctx || !words || count != kCapsDwords)
        return ME_BAD_PARAMS;
    uint8_t data[kGmpData] = {};
    uint8_t *ans = vendor_call(ctx, data, 1, kClassVs, attr, mod);
    if (!ans)
        return -1;
    get_dwords(words, ans, kCapsDwords);
    return 0;
}

int mib_get_caps(mfile *mf, uint32_t *words)
{
    return mib_vs_get(mf, kAttrCaps, 0, words, kCapsDwords);
}

// The probe of the "lid-" forms: GMP when the GMP read answers or the device is an older one.
bool probe_gmp(mfile *mf, ibvsmad_mfile *ctx)
{
    uint32_t word = 0;
    if (cr_access(ctx, HW_ID_ADDR, 1, 1, &word, true) == 0)
        return true;
    uint8_t data[IB_SMP_DATA_SIZE] = {};
    if (!ctx->smp_query_via(data, &ctx->portid, kAttrNodeInfo, 0, 0, ctx->srcport))
        return true;
    uint32_t devid = ctx->mad_get_field(data, 0, IB_NODE_DEVID_F);
    if (devid == 0)
        return true;
    for (uint32_t id : kGmpDeviceIds)
        if (id == devid)
            return true;
    return false;
}

// Destination, CA name and port from "dest[,ca[,port]]"; -1 on a bad port.
int split_name(char *copy, char **ca, int *port)
{
    *ca = nullptr;
    *port = 0;
    char *comma = strchr(copy, ',');
    if (!comma)
        return 0;
    *comma = '\0';
    *ca = comma + 1;
    char *second = strchr(*ca, ',');
    if (!second)
        return 0;
    *second = '\0';
    unsigned long long n;
    if (!whole_number(second + 1, &n) || n > 0x7fffffff) {
        ib_err("Bad port number format (%s)", second + 1);
        errno = EINVAL;
        return -1;
    }
    *port = int(n);
    return 0;
}

void read_settings(ibvsmad_mfile *ctx)
{
    ctx->retries = 3;
    ctx->timeout = 1000;
    if (const char *t = getenv("VDRA_IB_TIMEOUT"))
        ctx->timeout = uint32_t(strtoul(t, nullptr, 10));
    if (const char *r = getenv("VDRA_IB_RETRIES"))
        ctx->retries = uint32_t(strtoul(r, nullptr, 10));
    if (const char *k = getenv("VDRA_IB_VKEY"))
        ctx->vkey = strtoull(k, nullptr, 0);
}

void read_service_level(ibvsmad_mfile *ctx)
{
    const char *sl = getenv("VDRA_IB_SL");
    if (!sl)
        return;
    unsigned long long n;
    if (whole_number(sl, &n))
        ctx->portid.sl = uint8_t(n);
    else
        fprintf(stderr, "-E- Failed to parse env var %s (%s). Ignorring\n", "VDRA_IB_SL", sl);
}

void release(ibvsmad_mfile *ctx)
{
    if (ctx->dl_handle)
        dlclose(ctx->dl_handle);
    free(ctx);
}

// The steps after the copy of the name: 0, or -1 with errno (the caller releases).
int open_ctx(mfile *mf, ibvsmad_mfile *ctx, char *copy)
{
    const struct {
        const char *prefix;
        bool at_start;
        uint32_t dest_type, use_smp;
        bool probe;
    } forms[] = {
        {"ibdr-", true, 1, 1, false},
        {"iblid-", true, 0, 1, false},
        {"lid-", false, 0, 0, true},
        {"lid_noinit-", false, 0, 0, true},
    };
    char *dest = nullptr;
    bool probe = false;
    for (const auto &f : forms) {
        char *at = f.at_start ? (strncmp(copy, f.prefix, strlen(f.prefix)) == 0 ? copy : nullptr)
                              : strstr(copy, f.prefix);
        if (at) {
            dest = at + strlen(f.prefix);
            ctx->dest_type = f.dest_type;
            ctx->use_smp = f.use_smp;
            probe = f.probe;
            break;
        }
    }
    if (!dest) {
        ib_err("Bad device argument for inband access");
        errno = EINVAL;
        return -1;
    }
    char *ca;
    int port;
    if (split_name(dest, &ca, &port) != 0)
        return -1;
    read_settings(ctx);
    if (ctx->dest_type == 1)
        for (char *p = dest; *p; p++)
            if (*p == '.')
                *p = ',';
    if (load_library(ctx) != 0)
        return -1;
    if (const char *dbg = getenv("VDRA_IBMAD_DEBUG"))
        *ctx->ibdebug = atoi(dbg);
    int classes[4] = {IB_SMI_CLASS, IB_SMI_DIRECT_CLASS, kClassVs, kClassCr};
    ctx->srcport = ctx->mad_rpc_open_port(ca, port, classes, 4);
    if (!ctx->srcport) {
        if (!errno)
            errno = ENODEV;
        return -1;
    }
    ctx->mad_rpc_set_retries(ctx->srcport, int(ctx->retries));
    ctx->mad_rpc_set_timeout(ctx->srcport, int(ctx->timeout));
    if (ctx->ib_resolve_portid_str_via(&ctx->portid, dest, ctx->dest_type ? IB_DEST_DRPATH : IB_DEST_LID,
                                       nullptr, ctx->srcport) != 0) {
        ib_err("can't resolve destination port %s", dest);
        ctx->mad_rpc_close_port(ctx->srcport);
        errno = EINVAL;
        return -1;
    }
    if (probe)
        ctx->use_smp = probe_gmp(mf, ctx) ? 0 : 1;
    if (!ctx->use_smp)
        read_service_level(ctx);
    return 0;
}

int mib_open(mfile *mf, const char *name, int, int)
{
    if (!mf || !name) {
        ib_err("Bad(null) device argument for inband access");
        errno = EINVAL;
        return -1;
    }
    ibvsmad_mfile *ctx = static_cast<ibvsmad_mfile *>(calloc(1, sizeof(ibvsmad_mfile)));
    if (!ctx) {
        ib_err("can't allocate ibvsmad_mfile");
        errno = ENOMEM;
        return -1;
    }
    char *copy = strdup(name);
    if (!copy) {
        free(ctx);
        errno = ENOMEM;
        return -1;
    }
    int rc = open_ctx(mf, ctx, copy);
    int err = errno;
    free(copy);
    if (rc != 0) {
        release(ctx);
        errno = err;
        return -1;
    }
    mf->ibvsmad = ctx;
    return 0;
}

int mib_close(mfile *mf)
{
    ibvsmad_mfile *ctx = ctx_of(mf);
    if (!ctx)
        return 0;
    ctx->mad_rpc_close_port(ctx->srcport);
    release(ctx);
    mf->ibvsmad = nullptr;
    return 0;
}

int mib_get_chunk_size(mfile *mf)
{
    ibvsmad_mfile *ctx = ctx_of(mf);
    if (!ctx) {
        ib_err("get chunk size failed. Null Param.");
        errno = EINVAL;
        return -1;
    }
    return ctx->use_smp ? kSmpDwords * 4 : kGmpDwords * 4;
}

int word_access(mfile *mf, unsigned int offset, uint32_t *value, int method)
{
    const char *dir = method == 1 ? "read" : "write";
    ibvsmad_mfile *ctx = ctx_of(mf);
    if (!ctx || !value) {
        ib_err("cr access %s failed. Null Param.", dir);
        errno = EINVAL;
        return -1;
    }
    if (cr_access(ctx, offset, method, 1, value) != 0) {
        ib_err("cr access %s to %s failed", dir, dest_text(ctx));
        errno = EINVAL;
        return -1;
    }
    return 4;
}

int mib_read4(mfile *mf, unsigned int offset, uint32_t *value)
{
    return word_access(mf, offset, value, 1);
}

int mib_write4(mfile *mf, unsigned int offset, uint32_t value)
{
    return word_access(mf, offset, &value, 2);
}

int block_access(mfile *mf, unsigned int offset, void *data, int bytes, int method)
{
    ibvsmad_mfile *ctx = ctx_of(mf);
    if (!ctx || !data) {
        ib_err("cr access read failed. Null Param.");
        errno = EINVAL;
        return -1;
    }
    if (bytes % 4) {
        ib_err("Size must be 4 aligned, got %d", bytes);
        errno = EINVAL;
        return -1;
    }
    if (bytes <= 0)
        return bytes;
    int chunk = mib_get_chunk_size(mf);
    uint8_t *p = static_cast<uint8_t *>(data);
    for (int done = 0; done < bytes; done += chunk) {
        int piece = bytes - done < chunk ? bytes - done : chunk;
        uint32_t words[kGmpDwords];
        memcpy(words, p + done, size_t(piece));
        if (cr_access(ctx, offset + unsigned(done), method, piece / 4, words) != 0) {
            ib_err("cr access %s to %s failed", method == 1 ? "read" : "write", dest_text(ctx));
            errno = EINVAL;
            return -1;
        }
        if (method == 1)
            memcpy(p + done, words, size_t(piece));
    }
    return bytes;
}

int mib_readblock(mfile *mf, unsigned int offset, void *data, int bytes)
{
    return block_access(mf, offset, data, bytes, 1);
}

int mib_writeblock(mfile *mf, unsigned int offset, void *data, int bytes)
{
    return block_access(mf, offset, data, bytes, 2);
}

unsigned reset_timer()
{
    const char *var = "VDRA_SWRESET_TIMER";
    const char *t = getenv(var);
    if (!t)
        return 15;
    char *end = nullptr;
    errno = 0;
    unsigned long long n = strtoull(t, &end, 0);
    if (end == t || *end != '\0') {
        fprintf(stderr, "-W- Bad %s env var format. Ignoring\n", var);
        return 15;
    }
    if (n > 255) {
        fprintf(stderr, "-W- Bad %s env var value ( > 255). Ignoring\n", var);
        return 15;
    }
    fprintf(stderr, "-I- Set reset timer to %d seconds\n", int(n));
    return unsigned(n);
}

int mib_swreset(mfile *mf)
{
    ibvsmad_mfile *ctx = ctx_of(mf);
    if (!ctx) {
        ib_err("swreset write failed. Null Param.");
        errno = EINVAL;
        return -1;
    }
    unsigned timer = reset_timer();
    uint8_t info[IB_SMP_DATA_SIZE] = {};
    if (ctx->smp_query_via(info, &ctx->portid, kAttrSwitchInfo, 0, 0, ctx->srcport) && (info[16] & 0x08)) {
        uint32_t caps[kCapsDwords];
        bool advertised = false;
        if (mib_get_caps(mf, caps) == 0)
            advertised = caps[34] & (1u << 25);
        else
            fprintf(stderr, "-E- ib mad method call failed.\n");
        if (!advertised) {
            errno = EOPNOTSUPP;
            return -1;
        }
    }
    uint8_t data[kGmpData] = {};
    return vendor_call(ctx, data, 2, kClassVs, kAttrReset, timer) ? 0 : -1;
}

}  // namespace

int mib_smp_get(mfile *mf, uint8_t *data, uint16_t attr_id, uint32_t attr_mod)
{
    return smp_call(mf, data, attr_id, attr_mod, false, "mib_smp_get");
}

int mib_smp_set(mfile *mf, uint8_t *data, uint16_t attr_id, uint32_t attr_mod)
{
    return smp_call(mf, data, attr_id, attr_mod, true, "mib_smp_set");
}

int mib_acces_reg_mad(mfile *mf, uint8_t *frame)
{
    return smp_call(mf, frame, MIB_ATTR_REG_ACCESS, 0, true, "mib_acces_reg_mad");
}

int mib_supports_gmp_reg_access(mfile *mf, int method)
{
    ibvsmad_mfile *ctx = ctx_of(mf);
    if (!ctx || !(mf->dev_flags & DEVF_INBAND) || ctx->dest_type != 0 || method != 1)
        return 0;
    uint32_t caps[kCapsDwords];
    return mib_get_caps(mf, caps) == 0 && (caps[34] & (1u << 20)) ? 1 : 0;
}

int mib_send_gmp_access_reg_mad(mfile *mf, uint8_t *data, uint32_t size, uint32_t reg_id, int method)
{
    ibvsmad_mfile *ctx = ctx_of(mf);
    if (!ctx || !data) {
        ib_err("mib_send_gmp_access_reg_mad failed. Null Param.");
        errno = EINVAL;
        return ME_BAD_PARAMS;
    }
    if (!mib_supports_gmp_reg_access(mf, method))
        return ME_GMP_SET_NOT_SUPPORTED;
    uint8_t request[kGmpData] = {}, copy[kGmpData];
    put_vkey(request, ctx->vkey);
    memcpy(request + 12, data, size < uint32_t(kRegChunk) ? size : kRegChunk);
    memcpy(copy, request, sizeof copy);
    uint32_t chunks = size / kRegChunk + (size % kRegChunk ? 1 : 0);
    for (uint32_t i = 0; i < chunks; i++) {
        request[8] = uint8_t(i >> 8);
        request[9] = uint8_t(i);
        uint8_t *ans = vendor_call(ctx, request, unsigned(method), kClassVs, kAttrGmpReg, reg_id & 0xffff);
        if (!ans)
            return -1;
        uint32_t n = i + 1 < chunks ? kRegChunk : size - i * kRegChunk;
        memcpy(data + i * kRegChunk, ans + 12, n);
        memcpy(request, copy, sizeof request);
    }
    return 0;
}

const mdev_backend mdev_inband_ops = {
    .name = "inband",
    .kind = MDEV_INBAND,
    .open = mib_open,
    .close = mib_close,
    .read4 = mib_read4,
    .write4 = mib_write4,
    .read_block = mib_readblock,
    .write_block = mib_writeblock,
    .chunk = kGmpDwords * 4,
    .chunk_size = mib_get_chunk_size,
    .swreset = mib_swreset,
    .traits = MDEV_TRAIT_MAD,
    .reg_size_limit = REG_ACCESS_SMP_MAX_DATA,
};

// The gateway routes of the host-memory engine: the cr-space gateway of old adapters and
// switches, and the PXT/TPT gateways or the ICMD host-memory commands of new adapters.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "device_services/hme_internal.h"
#include "device_services/hme_page_list.h"
#include "device_services/icmd_halvor5.h"
#include "wire/wire_be32.h"

namespace
{

constexpr uint32_t kWindow = 512;
constexpr uint32_t kCtrl = 512, kCmd = 516, kChunk = 520, kParam7 = 524, kParam8 = 528, kParam5 = 532;
constexpr uint32_t kPhysHigh = 536, kPhysLow = 540, kVirtHigh = 548, kVirtLow = 552;
constexpr uint32_t kGoBusyReads = 10000;

constexpr uint32_t kPxtCtrl = 0xa1d00, kPxtStatus = 0xa1d04, kPxtWords = 0xa1d18, kPxtCount = 26;
constexpr uint32_t kTptCtrl = 0xc2600, kTptStatus = 0xc2604, kTptWords = 0xc26ec;
constexpr uint32_t kNewChunk = 256;
constexpr uint32_t kNewBusyReads = 21;
constexpr uint32_t kHeld = 0x80000000u, kBusy = 0x40000000u;

// The window holds big-endian words: the buffer gets the memory's bytes in order.
void words_to_bytes(const uint32_t *words, uint8_t *bytes, uint32_t size)
{
    for (uint32_t i = 0; i < size; i += 4) {
        uint8_t w[4];
        wire_put_be32(w, words[i / 4]);
        memcpy(bytes + i, w, std::min<uint32_t>(4, size - i));
    }
}

void bytes_to_words(const uint8_t *bytes, uint32_t *words, uint32_t size)
{
    for (uint32_t i = 0; i < size; i += 4) {
        uint8_t w[4] = {};
        memcpy(w, bytes + i, std::min<uint32_t>(4, size - i));
        words[i / 4] = wire_get_be32(w);
    }
}

bool wr(hme_ctx *ctx, uint32_t addr, uint32_t value)
{
    return mwrite4(ctx->mf, addr, value) == 4;
}

bool rd(hme_ctx *ctx, uint32_t addr, uint32_t *value)
{
    return mread4(ctx->mf, addr, value) == 4;
}

// Reads a semaphore word until bit 31 reads clear. `total` is how many reads the caller may
// spend in all before it gives up.
hme_status take(hme_ctx *ctx, uint32_t addr, uint64_t total, bool keep_status, bool say)
{
    uint64_t tries = ctx->attr[HME_ATTR_LOCK_TRIES];
    for (uint64_t n = 1;; n++) {
        uint32_t v = 0;
        if (!rd(ctx, addr, &v)) {
            return HME_CR_ERROR;
        }
        if (keep_status) {
            ctx->gw_status = v;
        }
        if ((v & kHeld) == 0) {
            return HME_OK;
        }
        if (tries == 0) {
            return HME_GW_LOCKED;
        }
        if (n >= total) {
            if (say) {
                printf("Still locked, calling timeout error\n");
            }
            return HME_TIMEOUT;
        }
    }
}

// ---- The cr-space gateway of old adapters and switches. ----

struct CrAccess {
    hme_ctx *ctx;
    uint32_t base;
    bool sw;     // a switch
    bool taken;  // this access took the gateway, so it gives it back
};

// Gives the gateway back only when this access took it: a holder that set HME_ATTR_GW_LOCK_HELD
// keeps its hold across accesses.
hme_status release(CrAccess &a, hme_status rc)
{
    if (a.taken && !wr(a.ctx, a.base + kCtrl, 0) && rc == HME_OK) {
        rc = HME_CR_ERROR;
    }
    a.taken = false;
    return rc;
}

hme_status go(CrAccess &a, uint32_t op, uint32_t chunk)
{
    uint32_t word = a.sw ? kHeld | kBusy | ((op & 1) << 29) | (chunk << 10) : kHeld | kBusy | (op << 25);
    if (!wr(a.ctx, a.base + kCtrl, word)) {
        return HME_CR_ERROR;
    }
    uint32_t v = 0;
    uint32_t n = 0;
    for (; n < kGoBusyReads; n++) {
        if (!rd(a.ctx, a.base + kCtrl, &v)) {
            return release(a, HME_CR_ERROR);
        }
        a.ctx->gw_status = v;
        if ((v & kBusy) == 0) {
            break;
        }
    }
    if (n == kGoBusyReads) {
        printf("timeout waiting for busy..\n");
        return release(a, HME_TIMEOUT);
    }
    if (hme_is_old_adapter(a.ctx) && (v & 7) != 0) {
        return release(a, HME_HW_SYNDROM);
    }
    if (a.sw && op == 1 && (v & 0xff) != 0) {
        return release(a, HME_HW_SYNDROM);
    }
    return HME_OK;
}

uint32_t command_word(hme_ctx *ctx, bool sw)
{
    if (sw) {
        return 0x88000000u;
    }
    const uint64_t *attr = ctx->attr;
    bool virt = attr[HME_ATTR_VIRTUAL] != 0;
    uint32_t cmd = virt ? 0x88000000u | uint32_t((attr[HME_ATTR_OB_PARAM6] & 1) << 4) : 0x88000008u;
    if ((attr[HME_ATTR_OB_PARAM8] & (1u << 24)) == 0) {
        cmd += 0x40;
    }
    if (attr[HME_ATTR_CMD_BIT10] != 0) {
        cmd += 0x400;
    }
    if (attr[HME_ATTR_CMD_BIT6] != 0) {
        cmd += 0x40;
    }
    return cmd;
}

// Places one chunk's address; a switch in virtual mode may shorten the chunk to its page.
hme_status place_address(CrAccess &a, uint64_t at, uint32_t *chunk)
{
    hme_ctx *ctx = a.ctx;
    const uint64_t *attr = ctx->attr;
    bool virt = attr[HME_ATTR_VIRTUAL] != 0;
    if (!a.sw && virt) {
        bool ok = wr(ctx, a.base + kVirtLow, uint32_t(at)) &&
                  wr(ctx, a.base + kVirtHigh, uint32_t(at >> 32)) &&
                  wr(ctx, a.base + kParam7, uint32_t(attr[HME_ATTR_OB_PARAM7])) &&
                  wr(ctx, a.base + kParam8, uint32_t(attr[HME_ATTR_OB_PARAM8]));
        return ok ? HME_OK : HME_CR_ERROR;
    }
    uint64_t physical = at;
    if (a.sw && virt) {
        // The page list bounds the access: an address past it has no page to go to.
        if (!ctx->pages_ready || at < ctx->base || (at - ctx->base) / ctx->page_size >= ctx->page_count) {
            return HME_INVAL;
        }
        uint64_t page = (at - ctx->base) / ctx->page_size;
        uint64_t pos = (at - ctx->base) % ctx->page_size;
        physical = ctx->pages[page] + pos;
        *chunk = uint32_t(std::min<uint64_t>(*chunk, ctx->page_size - pos));
    }
    bool ok = wr(ctx, a.base + kPhysLow, uint32_t(physical)) &&
              wr(ctx, a.base + kPhysHigh, uint32_t(physical >> 32));
    return ok ? HME_OK : HME_CR_ERROR;
}

hme_status cr_chunk(CrAccess &a, uint64_t at, uint32_t *chunk, uint8_t *buf, uint32_t op, bool first,
                    uint64_t *out)
{
    hme_ctx *ctx = a.ctx;
    hme_status rc = place_address(a, at, chunk);
    if (rc != HME_OK) {
        return release(a, rc);
    }
    bool virt = ctx->attr[HME_ATTR_VIRTUAL] != 0;
    if (!a.sw && !wr(ctx, a.base + kChunk, *chunk << 16)) {
        return release(a, HME_CR_ERROR);
    }
    if (!wr(ctx, a.base + kCmd, command_word(ctx, a.sw)) ||
        (!a.sw && virt && !wr(ctx, a.base + kParam5, uint32_t(ctx->attr[HME_ATTR_OB_PARAM5])))) {
        return release(a, HME_CR_ERROR);
    }
    uint32_t gw_op =
        op == HME_OP_FILL ? (a.sw ? 0u : uint32_t(HME_OP_WRITE)) : (a.sw && op == HME_OP_WRITE ? 0u : op);
    uint32_t words[kWindow / 4];
    if (op == HME_OP_READ) {
        if ((rc = go(a, gw_op, *chunk)) != HME_OK) {
            return rc;
        }
        int bytes = int((*chunk + 3) & ~3u);
        if (mread4_block(ctx->mf, a.base, words, bytes) != bytes) {
            return release(a, HME_CR_ERROR);
        }
        words_to_bytes(words, buf, *chunk);
        return HME_OK;
    }
    if (op == HME_OP_TRANSLATE) {
        uint32_t high = 0, low = 0;
        if ((rc = go(a, gw_op, *chunk)) != HME_OK) {
            return rc;
        }
        if (!rd(ctx, a.base + kPhysHigh, &high) || !rd(ctx, a.base + kPhysLow, &low)) {
            return release(a, HME_CR_ERROR);
        }
        *out = uint64_t(high) << 32 | low;
        return HME_OK;
    }
    // A fill's pattern stays in the window after its first chunk, so it is loaded whole even
    // when a page boundary shortens that chunk.
    if (op == HME_OP_WRITE || first) {
        uint32_t load = op == HME_OP_FILL ? kWindow : *chunk;
        bytes_to_words(buf, words, load);
        int bytes = int((load + 3) & ~3u);
        if (mwrite4_block(ctx->mf, a.base, words, bytes) != bytes) {
            return release(a, HME_CR_ERROR);
        }
    }
    return go(a, gw_op, *chunk);
}

// ---- New adapters. ----

struct NewAccess {
    hme_ctx *ctx;
    uint32_t mode;  // 0 key based, 1 pointer based, 2 physical
    uint16_t gvmi;
    bool gateways;  // PXT/TPT rather than ICMD
};

uint32_t translation_mode(const hme_ctx *ctx)
{
    if (ctx->attr[HME_ATTR_VIRTUAL] == 0) {
        return 2;
    }
    return ctx->attr[HME_ATTR_USE_KEY] != 0 ? 0 : 1;
}

hme_status wait_idle(hme_ctx *ctx, uint32_t status)
{
    for (uint32_t n = 0; n < kNewBusyReads; n++) {
        uint32_t v = 0;
        if (!rd(ctx, status, &v)) {
            return HME_CR_ERROR;
        }
        if ((v & kBusy) == 0) {
            return HME_OK;
        }
    }
    return HME_TIMEOUT;
}

hme_status pxt_go(hme_ctx *ctx)
{
    return wr(ctx, kPxtCtrl, kHeld | kBusy) ? wait_idle(ctx, kPxtStatus) : HME_CR_ERROR;
}

hme_status tpt_execute(hme_ctx *ctx, uint32_t op, uint32_t size)
{
    uint32_t cmd = kHeld | kBusy | ((op & 3) << 28) | ((size & 0x1ff) << 19);
    return wr(ctx, kTptCtrl, cmd) ? HME_OK : HME_CR_ERROR;
}

void build_request(const NewAccess &a, uint32_t direction, uint32_t *req)
{
    memset(req, 0, kPxtCount * sizeof(uint32_t));
    req[17] = 1;
    req[18] = 0x04000000u | (a.mode & 3) << 24;
    req[19] = 0x80000000u | (direction & 7) << 24;
    req[20] = a.gvmi;
    req[21] = 0xfffffffeu;
}

void place_request(const NewAccess &a, uint64_t address, uint32_t size, uint32_t *req)
{
    const uint64_t *attr = a.ctx->attr;
    uint64_t where = address;
    if (a.mode == 1) {
        req[22] = uint32_t(address) & 0x7fffffffu;
        where = attr[HME_ATTR_PTR];
    } else {
        req[22] = uint32_t(attr[HME_ATTR_KEY]);
    }
    req[23] = size;
    req[24] = uint32_t(where >> 32);
    req[25] = uint32_t(where);
}

bool write_request(hme_ctx *ctx, const uint32_t *req, uint32_t from)
{
    for (uint32_t i = from; i < kPxtCount; i++) {
        if (!wr(ctx, kPxtWords + 4 * i, req[i])) {
            return false;
        }
    }
    return true;
}

hme_status new_read(const NewAccess &a, uint64_t address, uint32_t size, uint8_t *buf)
{
    hme_ctx *ctx = a.ctx;
    if (address % 64 != 0) {
        return HME_BAD_ALIGN;
    }
    uint32_t req[kPxtCount];
    if (a.gateways) {
        build_request(a, 0, req);
        if (!write_request(ctx, req, 0)) {
            return HME_CR_ERROR;
        }
    }
    for (uint32_t d = 0; d < size; d += kNewChunk) {
        uint32_t chunk = std::min(kNewChunk, size - d);
        if (!a.gateways) {
            int st = icmd_read_host_mem(ctx->mf, a.gvmi, address + d, ctx->attr[HME_ATTR_KEY] & 0xffffffffu,
                                        chunk / 4, uint8_t(2 - a.mode), uint16_t(ctx->attr[HME_ATTR_PASID]),
                                        buf + d);
            if (st != ICMD_STATUS_OK) {
                return hme_status_from_icmd(st);
            }
            continue;
        }
        place_request(a, address + d, chunk, req);
        hme_status rc;
        if (!write_request(ctx, req, 22) || !wr(ctx, kTptWords + 8, 0xfffffffeu)) {
            return HME_CR_ERROR;
        }
        if ((rc = tpt_execute(ctx, 1, chunk)) != HME_OK || (rc = pxt_go(ctx)) != HME_OK ||
            (rc = wait_idle(ctx, kTptStatus)) != HME_OK) {
            return rc;
        }
        uint32_t syndrome = 0;
        if (!rd(ctx, kTptWords + 12, &syndrome)) {
            return HME_CR_ERROR;
        }
        if ((syndrome & 0xff) != 0) {
            printf("PXT GW returned syndrome %#x\n", syndrome);
            return HME_HW_SYNDROM;
        }
        uint32_t words[kNewChunk / 4];
        if (mread4_block(ctx->mf, kTptWords + 20, words, int(chunk)) != int(chunk)) {
            return HME_CR_ERROR;
        }
        words_to_bytes(words, buf + d, chunk);
    }
    return HME_OK;
}

// What the device reports as the physical address of [address, address + size).
hme_status new_translate(const NewAccess &a, uint64_t address, uint32_t size, uint64_t *out)
{
    hme_ctx *ctx = a.ctx;
    if (a.mode == 2) {
        *out = address;
        return HME_OK;
    }
    if (!a.gateways) {
        // The ICMD route reads the translation as two words at the address.
        uint8_t answer[8];
        bool key = ctx->attr[HME_ATTR_USE_KEY] != 0;
        int st = icmd_read_host_mem(ctx->mf, a.gvmi, address,
                                    key ? ctx->attr[HME_ATTR_KEY] : ctx->attr[HME_ATTR_PTR], 2, key ? 2 : 1,
                                    uint16_t(ctx->attr[HME_ATTR_PASID]), answer);
        if (st != ICMD_STATUS_OK) {
            return hme_status_from_icmd(st);
        }
        uint32_t high, low;
        memcpy(&high, answer, 4);
        memcpy(&low, answer + 4, 4);
        *out = uint64_t(high) << 32 | low;
        return HME_OK;
    }
    uint32_t req[kPxtCount];
    build_request(a, 1, req);
    place_request(a, address, size, req);
    if (!write_request(ctx, req, 0)) {
        return HME_CR_ERROR;
    }
    hme_status rc = pxt_go(ctx);
    if (rc != HME_OK) {
        return rc;
    }
    uint32_t w0 = 0, w3 = 0, w5 = 0, w6 = 0;
    if (!rd(ctx, kPxtWords, &w0)) {
        return HME_CR_ERROR;
    }
    if ((w0 & 0xff) != 0) {
        printf("TPT GW returned syndrome %#x\n", w0);
        return HME_HW_SYNDROM;
    }
    if (!rd(ctx, kPxtWords + 12, &w3) || !rd(ctx, kPxtWords + 20, &w5) || !rd(ctx, kPxtWords + 24, &w6)) {
        return HME_CR_ERROR;
    }
    if (w3 != size) {
        return HME_NOT_IMPLEMENTED;
    }
    *out = uint64_t(w5) << 32 | w6;
    return HME_OK;
}

hme_status new_write(const NewAccess &a, uint64_t address, uint32_t size, const uint8_t *buf)
{
    hme_ctx *ctx = a.ctx;
    for (uint32_t d = 0; d < size; d += kNewChunk) {
        uint32_t chunk = std::min(kNewChunk, size - d);
        uint32_t words[kNewChunk / 4];
        bytes_to_words(buf + d, words, chunk);
        if (!a.gateways) {
            // The same addressing as a read: the device resolves the address itself.
            int st = icmd_write_host_mem(ctx->mf, a.gvmi, address + d, ctx->attr[HME_ATTR_KEY] & 0xffffffffu,
                                         chunk / 4, uint8_t(2 - a.mode), uint16_t(ctx->attr[HME_ATTR_PASID]),
                                         words);
            if (st != ICMD_STATUS_OK) {
                return hme_status_from_icmd(st);
            }
            continue;
        }
        uint64_t physical = 0;
        hme_status rc = new_translate(a, address + d, chunk, &physical);
        hme_page_bounds bounds{chunk, 0};
        if (rc != HME_OK || (rc = hme_decode_translation(uint32_t(physical >> 32), uint32_t(physical),
                                                         &bounds, &physical)) != HME_OK) {
            return rc;
        }
        if (!wr(ctx, kTptWords + 4, a.gvmi) || !wr(ctx, kTptWords + 8, 0xfffffffeu) ||
            !wr(ctx, kTptWords + 12, uint32_t(physical >> 32)) ||
            !wr(ctx, kTptWords + 16, uint32_t(physical)) ||
            mwrite4_block(ctx->mf, kTptWords + 20, words, int(chunk)) != int(chunk)) {
            return HME_CR_ERROR;
        }
        if ((rc = tpt_execute(ctx, 2, chunk)) != HME_OK || (rc = wait_idle(ctx, kTptStatus)) != HME_OK) {
            return rc;
        }
    }
    return HME_OK;
}

}  // namespace

hme_status hme_cr_gateway(hme_ctx *ctx, uint64_t address, uint32_t size, void *buf, uint32_t op,
                          uint64_t *out)
{
    CrAccess a{ctx, uint32_t(ctx->attr[HME_ATTR_GW_BASE]), hme_is_switch(ctx), false};
    address += ctx->attr[HME_ATTR_ADDR_OFFSET];
    // The gateway moves any byte address and any size; only the two unaligned together are refused.
    if (address % 4 != 0 && size % 4 != 0) {
        return HME_BAD_ALIGN;
    }
    if (a.sw && op != HME_OP_READ && op != HME_OP_WRITE && op != HME_OP_FILL) {
        printf("-E- not implemented CMD %d\n", int(op));
        return HME_BAD_PARAMS;
    }
    if (ctx->attr[HME_ATTR_GW_LOCK_HELD] == 0) {
        hme_status rc = take(ctx, a.base + kCtrl, ctx->attr[HME_ATTR_LOCK_TRIES] + 1, true, true);
        if (rc != HME_OK) {
            return rc;
        }
        a.taken = true;
    }
    if (size == 0) {
        return release(a, HME_OK);
    }
    auto *bytes = static_cast<uint8_t *>(buf);
    if (op == HME_OP_TRANSLATE) {
        uint32_t chunk = std::min(size, kWindow);
        hme_status rc = cr_chunk(a, address, &chunk, nullptr, op, true, out);
        return rc == HME_OK ? release(a, HME_OK) : rc;
    }
    for (uint32_t d = 0; d < size;) {
        uint32_t chunk = std::min(kWindow, size - d);
        uint8_t *at = op == HME_OP_FILL ? bytes : bytes + d;
        hme_status rc = cr_chunk(a, address + d, &chunk, at, op, d == 0, nullptr);
        if (rc != HME_OK) {
            return rc;
        }
        d += chunk;
    }
    return release(a, HME_OK);
}

hme_status hme_new_adapter_route(hme_ctx *ctx, uint64_t address, uint32_t size, void *buf, uint32_t op,
                                 uint64_t *out)
{
    if (ctx->attr[HME_ATTR_CMD_BIT6] != 0) {
        return HME_BAD_PARAMS;
    }
    // Either one unaligned already splits a word between two transfers.
    if (address % 4 != 0 || size % 4 != 0) {
        return HME_BAD_ALIGN;
    }
    NewAccess a{ctx, translation_mode(ctx), uint16_t(ctx->attr[HME_ATTR_GVMI]),
                ctx->attr[HME_ATTR_FORCE_GW] != 0};
    bool took = false;
    if (a.gateways && ctx->attr[HME_ATTR_GW_LOCK_HELD] == 0) {
        uint64_t total = ctx->attr[HME_ATTR_LOCK_TRIES] + 2;
        hme_status rc = take(ctx, kPxtCtrl, total, false, false);
        if (rc != HME_OK) {
            return rc;
        }
        if ((rc = take(ctx, kTptCtrl, total, false, false)) != HME_OK) {
            wr(ctx, kPxtCtrl, 0);
            return rc;
        }
        took = true;
    }
    hme_status rc;
    auto *bytes = static_cast<uint8_t *>(buf);
    switch (op) {
        case HME_OP_READ:
            rc = address % 64 != 0 ? HME_BAD_ALIGN : size == 0 ? HME_OK : new_read(a, address, size, bytes);
            break;
        case HME_OP_WRITE:
            rc = new_write(a, address, size, bytes);
            break;
        case HME_OP_TRANSLATE:
            rc = new_translate(a, address, size, out);
            break;
        default:
            rc = HME_BAD_PARAMS;
    }
    // Only what this access took goes back.
    if (took && wr(ctx, kTptCtrl, 0)) {
        wr(ctx, kPxtCtrl, 0);
    }
    return rc;
}

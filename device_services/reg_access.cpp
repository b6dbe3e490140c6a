#include "device_services/reg_access.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "device_access/mreg_access.h"
#include "layouts/common/common_layouts.h"
#include "layouts/trevain/trevain_layouts.h"

namespace
{

// Which methods a register takes. BOTH checks the method after packing (as the device would
// see a bad request); the one-method registers refuse anything else before touching memory.
enum method_rule : uint8_t { BOTH, GET_ONLY, SET_ONLY };

// The data size and the answer (read) and request (write) sizes handed to mreg_access.
struct transfer {
    uint32_t size;
    uint32_t r_size;
    uint32_t w_size;
};

using pack_fn = void (*)(const void *record, uint8_t *buff);
using unpack_fn = void (*)(void *record, const uint8_t *buff);
// Sizes a variable register from its record; a non-zero result refuses the access.
using sizes_fn = int (*)(mfile *mf, int method, const void *record, transfer *t);

// One register: everything its wrapper needs besides the record.
struct reg_desc {
    uint16_t id;
    method_rule rule;
    uint32_t size;  // the layout's, and the wire buffer's, size
    pack_fn pack;
    unpack_fn unpack;
    sizes_fn sizes;  // null: every size is the layout's
};

template <typename T, void (*F)(const T *, uint8_t *)>
void pack_as(const void *record, uint8_t *buff)
{
    F(static_cast<const T *>(record), buff);
}

template <typename T, void (*F)(T *, const uint8_t *)>
void unpack_as(void *record, const uint8_t *buff)
{
    F(static_cast<T *>(record), buff);
}

bool method_ok(int method)
{
    return method == REG_ACCESS_METHOD_GET || method == REG_ACCESS_METHOD_SET;
}

bool rule_refuses(method_rule rule, int method)
{
    return (rule == GET_ONLY && method != REG_ACCESS_METHOD_GET) ||
           (rule == SET_ONLY && method != REG_ACCESS_METHOD_SET);
}

// The one path of every register but MCQI: size, zeroed wire buffer, pack, access, unpack.
int reg_access_run(mfile *mf, int method, void *record, const reg_desc &d, int *reg_status)
{
    if (rule_refuses(d.rule, method)) {
        return ME_REG_ACCESS_BAD_METHOD;
    }
    uint8_t *buff = static_cast<uint8_t *>(calloc(d.size, 1));
    if (buff == nullptr) {
        return ME_MEM_ERROR;
    }
    d.pack(record, buff);
    int rc = ME_REG_ACCESS_BAD_METHOD;
    if (method_ok(method)) {
        transfer t = {d.size, d.size, d.size};
        rc = d.sizes != nullptr ? d.sizes(mf, method, record, &t) : ME_OK;
        if (rc == ME_OK) {
            rc = mreg_access(mf, d.id, method, buff, t.size, t.r_size, t.w_size, reg_status);
            d.unpack(record, buff);
        }
    }
    free(buff);
    return rc;
}

int reg_access_run(mfile *mf, int method, void *record, const reg_desc &d)
{
    int reg_status = 0;
    return reg_access_run(mf, method, record, d, &reg_status);
}

// A variable register moves `size` bytes one way and only its fixed header the other: a get
// writes the header and reads everything back, a set the reverse. A size computed from a
// record field that would run past the layout's buffer is refused.
int split_transfer(int method, uint32_t size, uint32_t header, uint32_t capacity, transfer *t)
{
    if (size > capacity) {
        return ME_BAD_PARAMS;
    }
    bool get = method == REG_ACCESS_METHOD_GET;
    *t = {size, get ? size : header, get ? header : size};
    return ME_OK;
}

// The same size both ways, bounded the same way.
int whole_transfer(uint32_t size, uint32_t capacity, transfer *t)
{
    if (size > capacity) {
        return ME_BAD_PARAMS;
    }
    *t = {size, size, size};
    return ME_OK;
}

int mnva_sizes(mfile *, int method, const void *record, transfer *t)
{
    const auto *reg = static_cast<const tools_open_mnva *>(record);
    uint32_t header = tools_open_nv_hdr_SIZE;
    return split_transfer(method, header + 4u * reg->nv_hdr.length, header, tools_open_mnva_SIZE, t);
}

int nvda_sizes(mfile *, int method, const void *record, transfer *t)
{
    const auto *reg = static_cast<const tools_open_nvda *>(record);
    uint32_t header = tools_open_nv_hdr_fifth_gen_SIZE;
    return split_transfer(method, header + reg->nv_hdr.length, header, tools_open_nvda_SIZE, t);
}

int mfba_sizes(mfile *, int method, const void *record, transfer *t)
{
    const auto *reg = static_cast<const register_access_mfba *>(record);
    const uint32_t header = 12;  // fs, p, size and address
    return split_transfer(method, header + reg->size, header, register_access_mfba_SIZE, t);
}

int pmdio_sizes(mfile *, int, const void *record, transfer *t)
{
    const auto *reg = static_cast<const tools_open_pmdio *>(record);
    return whole_transfer(12 + 4u * reg->last_op_idx, tools_open_pmdio_SIZE, t);
}

int mjtag_sizes(mfile *, int, const void *record, transfer *t)
{
    const auto *reg = static_cast<const tools_mjtag *>(record);
    uint32_t size = reg->size == 0 ? 8 : ((reg->size + 3u) & ~3u) + 4;
    return whole_transfer(size, tools_mjtag_SIZE, t);
}

// The switch driver and the in-band route carry only what an SMP holds of MGIR.
int mgir_sizes(mfile *mf, int, const void *, transfer *t)
{
    mdev_access_info info;
    if (mget_access_info(mf, &info) == 0 && info.reg_size_limit != 0) {
        *t = {info.reg_size_limit, info.reg_size_limit, info.reg_size_limit};
    }
    return ME_OK;
}

#define REG_DESC(layout, id, rule, sizes)                                                                  \
    {                                                                                                      \
        id, rule, layout##_SIZE, pack_as<layout, layout##_pack>, unpack_as<layout, layout##_unpack>, sizes \
    }
#define REG_DESC_WITH(layout, id, rule, pack, unpack)                                      \
    {                                                                                      \
        id, rule, layout##_SIZE, pack_as<layout, pack>, unpack_as<layout, unpack>, nullptr \
    }

// One wrapper per row: name, layout, register id, methods, sizing.
#define REG_WRAPPER_DESC(name, layout, desc)                         \
    int reg_access_##name(mfile *mf, int method, struct layout *reg) \
    {                                                                \
        static const reg_desc d = desc;                              \
        return reg_access_run(mf, method, reg, d);                   \
    }
#define REG_WRAPPER(name, layout, id, rule, sizes) \
    REG_WRAPPER_DESC(name, layout, REG_DESC(layout, id, rule, sizes))
// A register of both methods whose union member a helper packs or unpacks.
#define REG_WRAPPER_UNION(name, layout, id, pack, unpack) \
    REG_WRAPPER_DESC(name, layout, REG_DESC_WITH(layout, id, BOTH, pack, unpack))

// A union member chosen by a selector value; every member starts at the union's own address.
struct union_unpack {
    uint32_t selector;
    unpack_fn unpack;
};
struct union_pack {
    uint32_t selector;
    pack_fn pack;
};

template <size_t N>
void unpack_selected(const union_unpack (&members)[N], uint32_t selector, void *set, const uint8_t *buff)
{
    for (const union_unpack &m : members) {
        if (m.selector == selector) {
            m.unpack(set, buff);
            return;
        }
    }
}

// The last entry is the member every other selector gets.
template <size_t N>
void pack_selected(const union_pack (&members)[N], uint32_t selector, const void *set, uint8_t *buff)
{
    for (size_t i = 0; i < N; i++) {
        if (members[i].selector == selector || i == N - 1) {
            members[i].pack(set, buff);
            return;
        }
    }
}

#define UNION_MEMBER(selector, layout)               \
    {                                                \
        selector, unpack_as<layout, layout##_unpack> \
    }
#define UNION_PACK_MEMBER(selector, layout)      \
    {                                            \
        selector, pack_as<layout, layout##_pack> \
    }

const union_unpack kRicntSets[] = {
    UNION_MEMBER(9, trevain_rif_counter_base_set),
    UNION_MEMBER(10, trevain_enhanced_counter_set),
    UNION_MEMBER(11, trevain_mixed_counter_set_1),
    UNION_MEMBER(12, trevain_mixed_counter_set_2),
};

const union_unpack kPpcntGroups[] = {
    UNION_MEMBER(0, trevain_eth_802_3_cntrs_grp_data_layout),
    UNION_MEMBER(1, trevain_eth_2863_cntrs_grp_data_layout),
    UNION_MEMBER(2, trevain_eth_2819_cntrs_grp_data_layout),
    UNION_MEMBER(3, trevain_eth_3635_cntrs_grp_data_layout),
    UNION_MEMBER(5, trevain_eth_extended_cntrs_grp_data_layout),
    UNION_MEMBER(16, trevain_eth_per_prio_grp_data_layout),
    UNION_MEMBER(17, trevain_eth_per_traffic_grp_data_layout),
};

const union_pack kStopToggleModifiers[] = {
    UNION_PACK_MEMBER(9, reg_access_hca_rxb_hang_stop_toggle_modifier),
    UNION_PACK_MEMBER(21, reg_access_hca_pause_tx_stop_toggle_modifier),
    UNION_PACK_MEMBER(16, reg_access_hca_sxp_hang_stop_toggle_modifier),
    UNION_PACK_MEMBER(UINT32_MAX, reg_access_hca_lock_source_stop_toggle_modifier),
};

const union_pack kMiniFlowModifiers[] = {
    UNION_PACK_MEMBER(15, reg_access_hca_irisc_hang_mini_flow_modifier),
    UNION_PACK_MEMBER(UINT32_MAX, reg_access_hca_packet_drop_mini_flow_modifier),
};

// Where the unions lie in the wire form.
const uint32_t kCounterSetOffset = 8;
const uint32_t kModifierOffset = 16;

}  // namespace

const char *reg_access_status_text(int status)
{
    return merror_text(status);
}

void reg_access_ricnt_unpack_union(struct trevain_ricnt *reg, const uint8_t *buff)
{
    trevain_ricnt_unpack(reg, buff);
    unpack_selected(kRicntSets, reg->counter_handle.counter_set_type, &reg->counter_set,
                    buff + kCounterSetOffset);
}

void reg_access_ppcnt_unpack_union(struct trevain_ppcnt_reg *reg, const uint8_t *buff)
{
    trevain_ppcnt_reg_unpack(reg, buff);
    unpack_selected(kPpcntGroups, reg->grp, &reg->counter_set, buff + kCounterSetOffset);
}

void reg_access_strs_stop_toggle_pack_union(const struct reg_access_hca_strs_stop_toggle_reg *reg,
                                            uint8_t *buff)
{
    reg_access_hca_strs_stop_toggle_reg_pack(reg, buff);
    // The default member's bits must not linger where the chosen member has reserved ones.
    memset(buff + kModifierOffset, 0, reg_access_hca_strs_stop_toggle_reg_per_type_modifier_auto_SIZE);
    pack_selected(kStopToggleModifiers, reg->type, &reg->per_type_modifier, buff + kModifierOffset);
}

void reg_access_strs_mini_flow_pack_union(const struct reg_access_hca_strs_mini_flow_reg *reg, uint8_t *buff)
{
    reg_access_hca_strs_mini_flow_reg_pack(reg, buff);
    memset(buff + kModifierOffset, 0, reg_access_hca_strs_mini_flow_reg_per_type_modifier_auto_SIZE);
    pack_selected(kMiniFlowModifiers, reg->type, &reg->per_type_modifier, buff + kModifierOffset);
}

// Port and switch registers.
REG_WRAPPER(pptcs, register_access_pptcs, 0x5801, BOTH, nullptr)
REG_WRAPPER(ritr, trevain_ritr, 0x8002, BOTH, nullptr)
REG_WRAPPER_UNION(ricnt, trevain_ricnt, 0x800b, trevain_ricnt_pack, reg_access_ricnt_unpack_union)
REG_WRAPPER_UNION(ppcnt, trevain_ppcnt_reg, 0x5008, trevain_ppcnt_reg_pack, reg_access_ppcnt_unpack_union)
REG_WRAPPER(pcnr, reg_access_hca_pcnr_reg, 0x5050, BOTH, nullptr)
REG_WRAPPER(sbpr, trevain_sbpr, 0xb001, BOTH, nullptr)
REG_WRAPPER(sbmm, trevain_sbmm, 0xb004, BOTH, nullptr)
REG_WRAPPER(sbcm, trevain_sbcm, 0xb002, BOTH, nullptr)
REG_WRAPPER(sbpm, trevain_sbpm, 0xb003, BOTH, nullptr)
REG_WRAPPER(pgmp, register_access_pgmp, 0x5802, BOTH, nullptr)
REG_WRAPPER(ppts, register_access_ppts, 0x5803, BOTH, nullptr)
REG_WRAPPER(plts, register_access_plts, 0x5804, BOTH, nullptr)
REG_WRAPPER(plsrp, register_access_plsrp, 0x5805, BOTH, nullptr)
REG_WRAPPER(pgps, register_access_pgps, 0x5806, BOTH, nullptr)
REG_WRAPPER(paos, register_access_paos, 0x5006, BOTH, nullptr)
REG_WRAPPER(pmaos, register_access_gld_pmaos, 0x5012, BOTH, nullptr)
REG_WRAPPER(ptys, register_access_ptys, 0x5004, BOTH, nullptr)
REG_WRAPPER(mcia, register_access_mcia, 0x9014, BOTH, nullptr)
REG_WRAPPER(mtmp, register_access_gld_mtmp, 0x900a, BOTH, nullptr)
REG_WRAPPER(pmlp, register_access_pmlp_code_style, 0x5002, BOTH, nullptr)
REG_WRAPPER(plib, register_access_plib, 0x500a, BOTH, nullptr)
REG_WRAPPER(icam, reg_access_switch_icam_reg_ext, 0x387f, BOTH, nullptr)
REG_WRAPPER(icsr, reg_access_switch_icsr_ext, 0x38f0, BOTH, nullptr)

// Stress and debug registers.
REG_WRAPPER_UNION(strs_stop_toggle, reg_access_hca_strs_stop_toggle_reg, 0x4027,
                  reg_access_strs_stop_toggle_pack_union, reg_access_hca_strs_stop_toggle_reg_unpack)
REG_WRAPPER(strs_fault_inject, reg_access_hca_strs_fault_inject_reg, 0x4028, BOTH, nullptr)
REG_WRAPPER_UNION(strs_mini_flow, reg_access_hca_strs_mini_flow_reg, 0x4029,
                  reg_access_strs_mini_flow_pack_union, reg_access_hca_strs_mini_flow_reg_unpack)
REG_WRAPPER(strs_resource, reg_access_hca_strs_resource_reg, 0x402a, BOTH, nullptr)
REG_WRAPPER(fpga_cap, reg_access_hca_fpga_cap, 0x4022, BOTH, nullptr)
REG_WRAPPER(fpga_ctrl, reg_access_hca_fpga_ctrl, 0x4023, BOTH, nullptr)
REG_WRAPPER(resource_dump, reg_access_hca_resource_dump, 0xc000, BOTH, nullptr)
REG_WRAPPER(debug_cap, reg_access_hca_debug_cap, 0x8400, BOTH, nullptr)
REG_WRAPPER(mjtag, tools_mjtag, 0x901f, BOTH, mjtag_sizes)
REG_WRAPPER(pmdio, tools_open_pmdio, 0x9017, SET_ONLY, pmdio_sizes)
REG_WRAPPER(pmdic, tools_open_pmdic, 0x9021, GET_ONLY, nullptr)

// Management registers.
REG_WRAPPER(mgir, reg_access_hca_mgir, 0x9020, BOTH, mgir_sizes)
REG_WRAPPER(mgpir, tools_mgpir, 0x9100, BOTH, nullptr)
REG_WRAPPER(mdfcr, tools_mdfcr, 0x9101, BOTH, nullptr)
REG_WRAPPER(mdrcr, tools_mdrcr, 0x9102, BOTH, nullptr)
REG_WRAPPER(mcam, tools_open_mcam, 0x907f, BOTH, nullptr)
REG_WRAPPER(mtrc_cap, reg_access_hca_mtrc_cap_reg, 0x9040, BOTH, nullptr)
REG_WRAPPER(mqis, reg_access_hca_mqis_reg, 0x9064, BOTH, nullptr)
REG_WRAPPER(mfrl, reg_access_hca_mfrl_reg_ext, 0x9028, BOTH, nullptr)
REG_WRAPPER(mpcir, reg_access_hca_mpcir_ext, 0x905a, BOTH, nullptr)
REG_WRAPPER(mvts, tools_open_mvts, 0x902c, BOTH, nullptr)
REG_WRAPPER(mlock, tools_open_mlock, 0x402d, BOTH, nullptr)

// Non-volatile configuration registers. 0x9024 and 0x9025 each serve two layouts.
REG_WRAPPER(mnva, tools_open_mnva, 0x9024, BOTH, mnva_sizes)
REG_WRAPPER(mnvi, tools_open_mnvi, 0x9025, SET_ONLY, nullptr)
REG_WRAPPER(mnvia, tools_open_mnvia, 0x9029, SET_ONLY, nullptr)
REG_WRAPPER(nvqgc, tools_open_nvqgc, 0x9034, GET_ONLY, nullptr)
REG_WRAPPER(nvdi, tools_open_nvdi, 0x9025, SET_ONLY, nullptr)
REG_WRAPPER(nvia, tools_open_nvia, 0x9033, SET_ONLY, nullptr)
REG_WRAPPER(nvqc, tools_open_nvqc, 0x9030, GET_ONLY, nullptr)
REG_WRAPPER(nvda, tools_open_nvda, 0x9024, BOTH, nvda_sizes)

int reg_access_mnvgn(mfile *mf, int method, struct tools_open_mnvgn *reg, int *reg_status)
{
    static const reg_desc d = REG_DESC(tools_open_mnvgn, 0x9035, GET_ONLY, nullptr);
    return reg_access_run(mf, method, reg, d, reg_status);
}

int reg_access_mgnle(mfile *mf, int method, struct tools_open_mgnle *reg, int *reg_status)
{
    static const reg_desc d = REG_DESC(tools_open_mgnle, 0x9036, GET_ONLY, nullptr);
    return reg_access_run(mf, method, reg, d, reg_status);
}

// Flash and firmware component registers. 0x9010 serves MFPA and its extended form, 0x9029
// MNVIA and MFAI: the layout, not the id, decides the wire form.
REG_WRAPPER(mfba, register_access_mfba, 0x9011, BOTH, mfba_sizes)
REG_WRAPPER(mfbe, register_access_mfbe, 0x9012, BOTH, nullptr)
REG_WRAPPER(mfpa, register_access_mfpa, 0x9010, BOTH, nullptr)
REG_WRAPPER(mfpa_ext, tools_open_mfpa, 0x9010, BOTH, nullptr)
REG_WRAPPER(mfmc, tools_open_mfmc, 0x9013, BOTH, nullptr)
REG_WRAPPER(mfai, ovkfw_register_mfai, 0x9029, SET_ONLY, nullptr)
REG_WRAPPER(mirc, tools_open_mirc_reg, 0x9162, BOTH, nullptr)
REG_WRAPPER(mcda, reg_access_hca_mcda_reg, 0x9063, BOTH, nullptr)
REG_WRAPPER(mcc, reg_access_hca_mcc_reg, 0x9062, BOTH, nullptr)
REG_WRAPPER(mcqs, reg_access_hca_mcqs_reg, 0x9060, BOTH, nullptr)
REG_WRAPPER(mcdd, tools_open_mcdd_reg, 0x905c, BOTH, nullptr)

// MCQI's buffer is exactly the transfer: the fixed part, then the caller's data.
int reg_access_mcqi(mfile *mf, int method, struct reg_access_hca_mcqi_reg *reg)
{
    if (!method_ok(method)) {
        return ME_REG_ACCESS_BAD_METHOD;
    }
    const uint32_t header = reg_access_hca_mcqi_reg_SIZE;
    const uint16_t data_size = reg->data_size;
    uint8_t *buff = static_cast<uint8_t *>(calloc(header + data_size, 1));
    if (buff == nullptr) {
        return ME_MEM_ERROR;
    }
    reg_access_hca_mcqi_reg_pack(reg, buff);
    if (reg->data != nullptr) {
        memcpy(buff + header, reg->data, data_size);
    }
    transfer t;
    split_transfer(method, header + data_size, header, header + data_size, &t);
    int reg_status = 0;
    int rc = mreg_access(mf, 0x9061, method, buff, t.size, t.r_size, t.w_size, &reg_status);
    reg_access_hca_mcqi_reg_unpack(reg, buff);  // leaves the data pointer alone
    // The answer may name another data_size; the caller's area and the buffer hold the asked one.
    if (rc == ME_OK && reg_status == 0 && reg->data != nullptr) {
        memcpy(reg->data, buff + header, data_size);
    }
    free(buff);
    return rc;
}

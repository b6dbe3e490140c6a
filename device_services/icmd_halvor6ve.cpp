#include "device_services/icmd_halvor6ve.h"

#include "device_services/icmd_run.h"
#include "layouts/halvor6ve/halvor6ve_layouts.h"

#define H6VE_FORMAT(name) \
    halvor6ve_g_cr_no_aligned_expose_descsteering_entry_desc_steering_entry_desc_entry_format_##name

namespace
{

constexpr int OP_GET_STE_OPEN_RESOURCES = 0x8306;
constexpr int OP_GET_STE_RESOURCES_LIST = 0x8307;
constexpr int OP_ACCESS_STE = 0x8308;
constexpr int OP_ACCESS_STEERING_ROOT = 0xf016;

constexpr unsigned kBitMaskByte = 32;
constexpr unsigned kTagDataByte = 48;

enum ste_format : uint8_t { BWC_BYTES = 0, BWC_DWS = 1, MASK_BYTES = 2, MASK_DWS = 3, RX_RSS = 6 };

using tag_unpack = void (*)(halvor6ve_hw_ste_tag *tag, const uint8_t *buff);

template <typename T, void (*F)(T *, const uint8_t *), T halvor6ve_hw_ste_tag::*M>
void unpack_into(halvor6ve_hw_ste_tag *tag, const uint8_t *buff)
{
    F(&(tag->*M), buff);
}

#define TAG(layout, member) unpack_into<layout, layout##_unpack, &halvor6ve_hw_ste_tag::member>

const tag_unpack kBulk = TAG(halvor6ve_hw_ste_tag_bulk, bulk);

// Indexed by definer, 0 to 20; null: no tag.
const tag_unpack kBytesForm[] = {
    nullptr,
    TAG(halvor6ve_ste_port_ib_l2_tag, ibl2),
    TAG(halvor6ve_ste_eth_l2_tnl_tag, ethl2_tnl),
    TAG(halvor6ve_ste_eth_l2_des_tag, ethl2_des),
    TAG(halvor6ve_ste_eth_l2_des_tag, ethl2_des),
    TAG(halvor6ve_ste_eth_l2_src_tag, ethl2_src),
    TAG(halvor6ve_ste_eth_l2_src_tag, ethl2_src),
    TAG(halvor6ve_ste_eth_l3_ipv4_5_tuple_tag, eth_ipv4_5touple),
    TAG(halvor6ve_ste_eth_l3_ipv4_5_tuple_tag, eth_ipv4_5touple),
    TAG(halvor6ve_ste_eth_l4_tag, ethl4),
    TAG(halvor6ve_ste_mpls_tag, mpls),
    TAG(halvor6ve_ste_eth_l2_src_des_tag, ethl2_src_dst),
    TAG(halvor6ve_ste_eth_l2_src_des_tag, ethl2_src_dst),
    TAG(halvor6ve_ste_eth_l3_ipv4_misc_tag, eth_ipv4_misc),
    TAG(halvor6ve_ste_flex_parser_tnl_header_tag, flex_parser_tnl),
    TAG(halvor6ve_ste_eth_l3_ipv4_misc_tag, eth_ipv4_misc),
    kBulk,
    kBulk,
    kBulk,
    kBulk,
    kBulk,
};

const tag_unpack kDwsForm[] = {
    nullptr,
    TAG(halvor6ve_ste_ib_l3_tag, ibl3),
    TAG(halvor6ve_ste_ib_l3_extended_tag, ibl3_ext),
    TAG(halvor6ve_ste_ib_l4_tag, ibl4),
    TAG(halvor6ve_ste_loopback_tag, source_gvmi_qp),
    TAG(halvor6ve_ste_eth_l2_config_headers_tag, ethl2_config_headers),
    TAG(halvor6ve_ste_eth_l2_config_headers_tag, ethl2_config_headers),
    TAG(halvor6ve_ste_eth_l3_ipv6_des_tag, eth_ipv6_des),
    TAG(halvor6ve_ste_eth_l3_ipv6_des_tag, eth_ipv6_des),
    TAG(halvor6ve_ste_eth_l3_ipv6_src_tag, eth_ipv6_src),
    TAG(halvor6ve_ste_eth_l3_ipv6_src_tag, eth_ipv6_src),
    TAG(halvor6ve_ste_mpls_tag, mpls),
    TAG(halvor6ve_ste_mpls_tag, mpls),
    TAG(halvor6ve_ste_gre_tag, gre),
    TAG(halvor6ve_ste_general_purpose_tag, general_purpose),
    TAG(halvor6ve_ste_steering_registers_0, registers_0),
    TAG(halvor6ve_ste_steering_registers_1, registers_1),
    TAG(halvor6ve_ste_flex_parser_0, flex_parser_0),
    TAG(halvor6ve_ste_flex_parser_1, flex_parser_1),
    TAG(halvor6ve_ste_eth_l4_misc_tag, eth_l4_misc),
    TAG(halvor6ve_ste_eth_l4_misc_tag, eth_l4_misc),
};

static_assert(sizeof(kBytesForm) == sizeof(kDwsForm), "one row per definer in both forms");

template <typename F>
void decode_member(F *member, void (*unpack)(F *, const uint8_t *), int dws, const uint8_t *mailbox)
{
    unpack(member, mailbox);
    uint8_t definer = member->miss.match_definer_context_index;
    icmd_halvor6ve_decode_ste_tag(&member->bit_mask, definer, dws, mailbox + kBitMaskByte);
    icmd_halvor6ve_decode_ste_tag(&member->tag_data, definer, dws, mailbox + kTagDataByte);
}

}  // namespace

void icmd_halvor6ve_decode_ste_tag(halvor6ve_hw_ste_tag *tag, uint8_t definer, int dws, const uint8_t *buff)
{
    const size_t rows = sizeof(kBytesForm) / sizeof(kBytesForm[0]);
    if (definer >= rows) {
        return;
    }
    tag_unpack unpack = dws ? kDwsForm[definer] : kBytesForm[definer];
    if (unpack != nullptr) {
        unpack(tag, buff);
    }
}

void icmd_halvor6ve_decode_ste(halvor6ve_hw_ste *ste, const uint8_t *mailbox)
{
    auto &se = ste->se;
    switch (se.entry_format_rx_rss.entry_format) {
        case BWC_BYTES:
            decode_member(&se.entry_format_match_mask_bwc_bytes, H6VE_FORMAT(match_mask_bwc_bytes_unpack), 0,
                          mailbox);
            break;
        case BWC_DWS:
            decode_member(&se.entry_format_match_mask_bwc_dws, H6VE_FORMAT(match_mask_bwc_dws_unpack), 1,
                          mailbox);
            break;
        case MASK_BYTES:
            decode_member(&se.entry_format_match_mask_bytes, H6VE_FORMAT(match_mask_bytes_unpack), 0,
                          mailbox);
            break;
        case MASK_DWS:
            decode_member(&se.entry_format_match_mask_dws, H6VE_FORMAT(match_mask_dws_unpack), 1, mailbox);
            break;
        case RX_RSS:
            H6VE_FORMAT(rx_rss_unpack)(&se.entry_format_rx_rss, mailbox);
            break;
        default:
            break;
    }
}

icmd_cmd_status icmd_halvor6ve_get_ste_open_resources(mfile *mf,
                                                      halvor6ve_icmd_get_ste_open_resources *record)
{
    return icmd_run_in_out(mf, OP_GET_STE_OPEN_RESOURCES, record, halvor6ve_icmd_get_ste_open_resources_SIZE,
                           halvor6ve_icmd_get_ste_open_resources_in_pack,
                           halvor6ve_icmd_get_ste_open_resources_unpack);
}

icmd_cmd_status icmd_halvor6ve_get_ste_resources_list(mfile *mf,
                                                      halvor6ve_icmd_get_ste_resources_list *record)
{
    return icmd_run_in_out(mf, OP_GET_STE_RESOURCES_LIST, record, halvor6ve_icmd_get_ste_resources_list_SIZE,
                           halvor6ve_icmd_get_ste_resources_list_in_pack,
                           halvor6ve_icmd_get_ste_resources_list_unpack);
}

icmd_cmd_status icmd_halvor6ve_access_ste(mfile *mf, halvor6ve_icmd_access_ste *record)
{
    return icmd_run(
        mf, OP_ACCESS_STE, halvor6ve_icmd_access_ste_SIZE, 0,
        [&](uint8_t *b) { halvor6ve_icmd_access_ste_pack(record, b); },
        [&](const uint8_t *b) {
            halvor6ve_icmd_access_ste_unpack(record, b);
            icmd_halvor6ve_decode_ste(&record->data, b);
        });
}

icmd_cmd_status icmd_halvor6ve_access_steering_root(mfile *mf, halvor6ve_icmd_access_steering_root *record)
{
    return icmd_run(
        mf, OP_ACCESS_STEERING_ROOT, halvor6ve_icmd_access_steering_root_SIZE, 0,
        [&](uint8_t *b) { halvor6ve_icmd_access_steering_root_pack(record, b); },
        [&](const uint8_t *b) {
            halvor6ve_icmd_access_steering_root_unpack(record, b);
            icmd_halvor6ve_decode_ste(&record->data, b);
        });
}

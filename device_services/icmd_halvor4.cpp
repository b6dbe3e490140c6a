#include "device_services/icmd_halvor4.h"

#include <string.h>

#include "device_services/icmd_halvor4_slots.h"
#include "device_services/icmd_run.h"
#include "layouts/halvor4/halvor4_layouts.h"

namespace
{

constexpr int OP_ACCESS_ICM_CTX = 0x8001;
constexpr int OP_GET_PI_CI = 0x8202;
constexpr int OP_GET_FT_LIST = 0x8300;
constexpr int OP_GET_FT_INFO = 0x8301;
constexpr int OP_GET_FG_LIST = 0x8302;
constexpr int OP_GET_FG = 0x8303;
constexpr int OP_GET_FTE_LIST = 0x8304;
constexpr int OP_GET_FTE = 0x8305;
constexpr int OP_GET_STE_OPEN_RESOURCES = 0x8306;
constexpr int OP_GET_STE_RESOURCES_LIST = 0x8307;
constexpr int OP_ACCESS_STE = 0x8308;
constexpr int OP_ACCESS_STEERING_ROOT = 0xf016;
constexpr int OP_SET_TOOLPF_TRACER = 0xf01c;

// Where the parts of a steering entry sit in the mailbox.
constexpr unsigned kDecoderByte = 12;
constexpr unsigned kTagDataByte = 32;
constexpr unsigned kBitMaskByte = 48;
// The destination slots start at bit 2048 of the flow entry answer.
constexpr unsigned kSlotsByte = 256;

enum ste_type : uint8_t { SX_TRANSMIT = 1, MULTIPLE = 2, INLINE = 3, RSS = 4, ITERATOR = 5 };

template <typename D>
void decode_tags(D *decoder, uint8_t sub_type, const uint8_t *mailbox)
{
    icmd_halvor4_decode_ste_tag(&decoder->tag_data, sub_type, mailbox + kTagDataByte);
    icmd_halvor4_decode_ste_tag(&decoder->bit_mask, sub_type, mailbox + kBitMaskByte);
}

}  // namespace

void icmd_halvor4_decode_ste_tag(halvor4_hw_ste_tag *tag, uint8_t sub_type, const uint8_t *buff)
{
    switch (sub_type) {
        case 1:
            halvor4_ste_port_ib_l2_tag_unpack(&tag->ibl2, buff);
            break;
        case 2:
            halvor4_ste_ib_l3_tag_unpack(&tag->ibl3, buff);
            break;
        case 4:
            halvor4_ste_ib_l4_tag_unpack(&tag->ibl4, buff);
            break;
        case 5:
            halvor4_ste_loopback_tag_unpack(&tag->source_gvmi_qp, buff);
            break;
        case 6:
        case 7:
            halvor4_ste_eth_l2_des_tag_unpack(&tag->ethl2_des, buff);
            break;
        case 8:
        case 9:
            halvor4_ste_eth_l2_src_tag_unpack(&tag->ethl2_src, buff);
            break;
        case 10:
            halvor4_ste_eth_l2_tnl_tag_unpack(&tag->ethl2_tnl, buff);
            break;
        case 13:
        case 14:
            halvor4_ste_eth_l3_ipv6_des_tag_unpack(&tag->eth_ipv6_des, buff);
            break;
        case 15:
        case 16:
            halvor4_ste_eth_l3_ipv6_src_tag_unpack(&tag->eth_ipv6_src, buff);
            break;
        case 17:
        case 18:
            halvor4_ste_eth_l3_ipv4_5_tuple_tag_unpack(&tag->eth_ipv4_5touple, buff);
            break;
        case 19:
        case 20:
            halvor4_ste_eth_l4_tag_unpack(&tag->ethl4, buff);
            break;
        case 22:
            halvor4_ste_gre_tag_unpack(&tag->gre, buff);
            break;
        default:
            break;
    }
}

void icmd_halvor4_decode_ste(halvor4_hw_ste *ste, const uint8_t *mailbox)
{
    const uint8_t *decoder = mailbox + kDecoderByte;
    uint8_t sub = ste->entry_sub_type;
    switch (ste->entry_type) {
        case SX_TRANSMIT:
            halvor4_ste_sx_transmit_decoder_unpack(&ste->data.sx_transmit, decoder);
            decode_tags(&ste->data.sx_transmit, sub, mailbox);
            break;
        case MULTIPLE:
            halvor4_ste_multiple_decoder_unpack(&ste->data.rx_steering_multiple, decoder);
            decode_tags(&ste->data.rx_steering_multiple, sub, mailbox);
            break;
        case INLINE:
            halvor4_ste_inline_decoder_unpack(&ste->data.rx_steering_inline, decoder);
            decode_tags(&ste->data.rx_steering_inline, sub, mailbox);
            break;
        case RSS:
            halvor4_ste_rss_decoder_unpack(&ste->data.rx_rss, decoder);
            break;
        case ITERATOR:
            halvor4_ste_iterator_decoder_unpack(&ste->data.rx_iterator, decoder);
            decode_tags(&ste->data.rx_iterator, sub, mailbox);
            break;
        default:
            break;
    }
}

void icmd_halvor4_decode_fte_slots(icmd_halvor4_fte_slots *slots, const uint8_t *mailbox, int wide,
                                   uint32_t destinations, uint32_t counters)
{
    unsigned stride = wide ? 16 : 8;
    for (uint32_t i = 0; i < ICMD_HALVOR4_FTE_SLOTS; i++) {
        const uint8_t *slot = mailbox + kSlotsByte + i * stride;
        if (i < destinations) {
            halvor4_extended_dest_format_unpack(&slots->slot[i].destination, slot);
        } else if (i - destinations < counters) {
            halvor4_extended_flow_counter_list_unpack(&slots->slot[i].counter, slot);
        }
    }
}

void icmd_halvor4_access_icm_ctx_unpack_union(halvor4_icmd_access_icm_ctx *record, const uint8_t *mailbox)
{
    halvor4_icmd_access_icm_ctx_unpack(record, mailbox);
    halvor4_hw_hca_contexts_unpack(&record->ctx.hw_ctx, mailbox);
    halvor4_hw_toc_unpack(&record->ctx.hw_ctx.toc, mailbox);
}

icmd_cmd_status icmd_halvor4_get_ft_list(mfile *mf, halvor4_icmd_get_ft_list *record)
{
    return icmd_run_in_out(mf, OP_GET_FT_LIST, record, halvor4_icmd_get_ft_list_SIZE,
                           halvor4_icmd_get_ft_list_in_pack, halvor4_icmd_get_ft_list_unpack);
}

icmd_cmd_status icmd_halvor4_get_ft_info(mfile *mf, halvor4_icmd_get_ft_info *record)
{
    return icmd_run_in_out(mf, OP_GET_FT_INFO, record, halvor4_icmd_get_ft_info_SIZE,
                           halvor4_icmd_get_ft_info_in_pack, halvor4_icmd_get_ft_info_unpack);
}

icmd_cmd_status icmd_halvor4_get_fg_list(mfile *mf, halvor4_icmd_get_fg_list *record)
{
    return icmd_run_in_out(mf, OP_GET_FG_LIST, record, halvor4_icmd_get_fg_list_SIZE,
                           halvor4_icmd_get_fg_list_in_pack, halvor4_icmd_get_fg_list_unpack);
}

icmd_cmd_status icmd_halvor4_get_fg(mfile *mf, halvor4_icmd_get_fg *record)
{
    return icmd_run_in_out(mf, OP_GET_FG, record, halvor4_icmd_get_fg_SIZE, halvor4_icmd_get_fg_in_pack,
                           halvor4_icmd_get_fg_unpack);
}

icmd_cmd_status icmd_halvor4_get_fte_list(mfile *mf, halvor4_icmd_get_fte_list *record)
{
    return icmd_run_in_out(mf, OP_GET_FTE_LIST, record, halvor4_icmd_get_fte_list_SIZE,
                           halvor4_icmd_get_fte_list_in_pack, halvor4_icmd_get_fte_list_unpack);
}

icmd_cmd_status icmd_halvor4_get_fte(mfile *mf, halvor4_icmd_get_fte *record, icmd_halvor4_fte_slots *slots)
{
    // The request and the answer share the record: the width comes from the request.
    int wide = (record->in.requested_fte_partition & 0xff) != 0;
    return icmd_run(
        mf, OP_GET_FTE, halvor4_icmd_get_fte_SIZE, 0,
        [&](uint8_t *b) { halvor4_icmd_get_fte_in_pack(&record->in, b); },
        [&](const uint8_t *b) {
            halvor4_icmd_get_fte_unpack(record, b);
            record->out.wide_destination_entries = uint8_t(wide);
            if (slots != nullptr) {
                icmd_halvor4_decode_fte_slots(slots, b, wide, record->out.destination_list_size,
                                              record->out.flow_counter_list_size);
            }
        });
}

icmd_cmd_status icmd_halvor4_get_ste_open_resources(mfile *mf, halvor4_icmd_get_ste_open_resources *record)
{
    return icmd_run_in_out(mf, OP_GET_STE_OPEN_RESOURCES, record, halvor4_icmd_get_ste_open_resources_SIZE,
                           halvor4_icmd_get_ste_open_resources_in_pack,
                           halvor4_icmd_get_ste_open_resources_unpack);
}

icmd_cmd_status icmd_halvor4_get_ste_resources_list(mfile *mf, halvor4_icmd_get_ste_resources_list *record)
{
    return icmd_run_in_out(mf, OP_GET_STE_RESOURCES_LIST, record, halvor4_icmd_get_ste_resources_list_SIZE,
                           halvor4_icmd_get_ste_resources_list_in_pack,
                           halvor4_icmd_get_ste_resources_list_unpack);
}

icmd_cmd_status icmd_halvor4_access_ste(mfile *mf, halvor4_icmd_access_ste *record)
{
    return icmd_run(
        mf, OP_ACCESS_STE, halvor4_icmd_access_ste_SIZE, 0,
        [&](uint8_t *b) { halvor4_icmd_access_ste_pack(record, b); },
        [&](const uint8_t *b) {
            halvor4_icmd_access_ste_unpack(record, b);
            icmd_halvor4_decode_ste(&record->data, b);
        });
}

icmd_cmd_status icmd_halvor4_access_steering_root(mfile *mf, halvor4_icmd_access_steering_root *record)
{
    return icmd_run(
        mf, OP_ACCESS_STEERING_ROOT, halvor4_icmd_access_steering_root_SIZE, 0,
        [&](uint8_t *b) { halvor4_icmd_access_steering_root_pack(record, b); },
        [&](const uint8_t *b) {
            halvor4_icmd_access_steering_root_unpack(record, b);
            icmd_halvor4_decode_ste(&record->data, b);
        });
}

icmd_cmd_status icmd_halvor4_access_icm_ctx(mfile *mf, halvor4_icmd_access_icm_ctx *record)
{
    return icmd_run(
        mf, OP_ACCESS_ICM_CTX, halvor4_icmd_access_icm_ctx_SIZE, 0,
        [&](uint8_t *b) { halvor4_icmd_access_icm_ctx_pack(record, b); },
        [&](const uint8_t *b) { icmd_halvor4_access_icm_ctx_unpack_union(record, b); });
}

icmd_cmd_status icmd_halvor4_get_pi_ci(mfile *mf, halvor4_icmd_get_pi_ci *record)
{
    return icmd_run_record(mf, OP_GET_PI_CI, record, halvor4_icmd_get_pi_ci_SIZE, halvor4_icmd_get_pi_ci_pack,
                           halvor4_icmd_get_pi_ci_unpack);
}

icmd_cmd_status icmd_halvor4_set_toolpf_tracer(mfile *mf, uint64_t pa)
{
    auto *record =
        static_cast<halvor4_icmd_set_toolpf_tracer *>(icmd_zalloc(sizeof(halvor4_icmd_set_toolpf_tracer)));
    if (record == nullptr) {
        return ICMD_STATUS_NO_MEMORY;
    }
    record->PA = pa;
    icmd_cmd_status rc =
        icmd_run_record(mf, OP_SET_TOOLPF_TRACER, record, halvor4_icmd_set_toolpf_tracer_SIZE,
                        halvor4_icmd_set_toolpf_tracer_pack, halvor4_icmd_set_toolpf_tracer_unpack);
    free(record);
    return rc;
}

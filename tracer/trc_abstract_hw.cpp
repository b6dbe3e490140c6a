#include "tracer/trc_abstract_hw.h"

#include "tracer/trc_common.h"

int trc_abstract_hw_is_sync_event(const trc_event *event)
{
    uint32_t type = trc_event_get_device_type(event);
    // On these switch types only the marker counts; on the others data bit 32 set rules it out.
    bool marker_bit = !(trc_is_gld(type) || trc_is_gld2(type) || trc_is_trv(type) || trc_is_dravon(type) ||
                        trc_is_marlow2(type) || trc_is_marlow3(type));
    if (marker_bit && trc_event_get_data_field(event, 32, 1) == 1) {
        return 0;
    }
    return trc_event_get_data_field(event, 0, 32) == TRC_SYNC_MARKER;
}

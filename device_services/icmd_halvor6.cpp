#include "device_services/icmd_halvor6.h"

#include "device_services/icmd_run.h"
#include "layouts/halvor6/halvor6_layouts.h"

icmd_cmd_status icmd_halvor6_phy_uc_get_array_prop_px(mfile *mf,
                                                      halvor6_icmd_phy_uc_get_array_prop_px *record)
{
    return icmd_run_record(mf, 0x601f, record, halvor6_icmd_phy_uc_get_array_prop_px_SIZE,
                           halvor6_icmd_phy_uc_get_array_prop_px_pack,
                           halvor6_icmd_phy_uc_get_array_prop_px_unpack);
}

// ICMD command wrappers of the halvor6 family: the PHY microcontroller's per-lane array properties.
// The records are declared only: a user includes the halvor6 layouts.
#pragma once

#include "device_access/vdra.h"
#include "device_services/icmd_status.h"

struct halvor6_icmd_phy_uc_get_array_prop_px;

icmd_cmd_status icmd_halvor6_phy_uc_get_array_prop_px(mfile *mf,
                                                      halvor6_icmd_phy_uc_get_array_prop_px *record);

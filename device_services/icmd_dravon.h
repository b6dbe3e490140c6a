// ICMD command wrappers of the dravon switch family: the PHY microcontroller's data and array properties.
// The records are declared only: a user includes the dravon layouts.
#pragma once

#include "device_access/vdra.h"
#include "device_services/icmd_status.h"

struct dravon_icmd_phy_uc_get_array_prop;
struct dravon_icmd_phy_uc_set_get_data;

icmd_cmd_status icmd_dravon_phy_uc_set_get_data(mfile *mf, dravon_icmd_phy_uc_set_get_data *record);
icmd_cmd_status icmd_dravon_phy_uc_get_array_prop(mfile *mf, dravon_icmd_phy_uc_get_array_prop *record);

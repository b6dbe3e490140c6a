// ICMD command wrappers of the gorland switch family: the PHY microcontroller's data and array properties,
// and the thermal protection probe the thermal library sends. The records are declared only: a user includes
// the gorland layouts.
#pragma once

#include "device_access/vdra.h"
#include "device_services/icmd_status.h"

struct gorland_icmd_phy_uc_get_array_prop;
struct gorland_icmd_phy_uc_set_get_data;
struct gorland_icmd_thermal_prot_en;

icmd_cmd_status icmd_gorland_phy_uc_set_get_data(mfile *mf, gorland_icmd_phy_uc_set_get_data *record);
icmd_cmd_status icmd_gorland_phy_uc_get_array_prop(mfile *mf, gorland_icmd_phy_uc_get_array_prop *record);
icmd_cmd_status icmd_gorland_thermal_prot_en(mfile *mf, gorland_icmd_thermal_prot_en *record);

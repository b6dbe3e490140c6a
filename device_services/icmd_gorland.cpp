#include "device_services/icmd_gorland.h"

#include "device_services/icmd_run.h"
#include "layouts/gorland/gorland_layouts.h"

icmd_cmd_status icmd_gorland_phy_uc_set_get_data(mfile *mf, gorland_icmd_phy_uc_set_get_data *record)
{
    return icmd_run_record(mf, 0x6004, record, gorland_icmd_phy_uc_set_get_data_SIZE,
                           gorland_icmd_phy_uc_set_get_data_pack, gorland_icmd_phy_uc_set_get_data_unpack);
}

icmd_cmd_status icmd_gorland_phy_uc_get_array_prop(mfile *mf, gorland_icmd_phy_uc_get_array_prop *record)
{
    return icmd_run_record(mf, 0x6005, record, gorland_icmd_phy_uc_get_array_prop_SIZE,
                           gorland_icmd_phy_uc_get_array_prop_pack,
                           gorland_icmd_phy_uc_get_array_prop_unpack);
}

icmd_cmd_status icmd_gorland_thermal_prot_en(mfile *mf, gorland_icmd_thermal_prot_en *record)
{
    return icmd_run_record(mf, 0xa099, record, gorland_icmd_thermal_prot_en_SIZE,
                           gorland_icmd_thermal_prot_en_pack, gorland_icmd_thermal_prot_en_unpack);
}

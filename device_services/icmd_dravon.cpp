#include "device_services/icmd_dravon.h"

#include "device_services/icmd_run.h"
#include "layouts/dravon/dravon_layouts.h"

icmd_cmd_status icmd_dravon_phy_uc_set_get_data(mfile *mf, dravon_icmd_phy_uc_set_get_data *record)
{
    return icmd_run_record(mf, 0x6004, record, dravon_icmd_phy_uc_set_get_data_SIZE,
                           dravon_icmd_phy_uc_set_get_data_pack, dravon_icmd_phy_uc_set_get_data_unpack);
}

icmd_cmd_status icmd_dravon_phy_uc_get_array_prop(mfile *mf, dravon_icmd_phy_uc_get_array_prop *record)
{
    return icmd_run_record(mf, 0x6005, record, dravon_icmd_phy_uc_get_array_prop_SIZE,
                           dravon_icmd_phy_uc_get_array_prop_pack, dravon_icmd_phy_uc_get_array_prop_unpack);
}

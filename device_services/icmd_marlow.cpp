#include "device_services/icmd_marlow.h"

#include "device_services/icmd_run.h"
#include "layouts/switch_icmd/switch_icmd_layouts.h"

icmd_cmd_status icmd_marlow_mdio_test(mfile *mf, marlow_icmd_mdio_test *record)
{
    return icmd_run_record(mf, 0x1004, record, marlow_icmd_mdio_test_SIZE, marlow_icmd_mdio_test_pack,
                           marlow_icmd_mdio_test_unpack);
}

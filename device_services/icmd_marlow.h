// ICMD command wrapper of the switches' MDIO test command.
// The records are declared only: a user includes the marlow layouts.
#pragma once

#include "device_access/vdra.h"
#include "device_services/icmd_status.h"

struct marlow_icmd_mdio_test;

icmd_cmd_status icmd_marlow_mdio_test(mfile *mf, marlow_icmd_mdio_test *record);

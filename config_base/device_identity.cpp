#include "config_base/device_identity.h"

#include <cstdio>

#include "config_base/sormat_signals.h"
#include "device_services/devtype.h"
#include "device_services/reg_access.h"
#include "layouts/common/common_layouts.h"
#include "wire/reg_access_defs.h"

std::string deviceIdentity(mfile *mf)
{
    device_type_id type = DeviceUnknown;
    uint32_t hwId = 0;
    uint32_t revision = 0;
    reg_access_hca_mgir mgir = {};
    if (devtype_detect(mf, &type, &hwId, &revision) != 0 ||
        guardedAccess([&] { return reg_access_mgir(mf, REG_ACCESS_METHOD_GET, &mgir); }) != ME_OK) {
        return "";
    }
    unsigned long long mac =
        (static_cast<unsigned long long>(mgir.hw_info.manufacturing_base_mac_47_32) << 32) |
        mgir.hw_info.manufacturing_base_mac_31_0;
    char text[96];
    if (mac != 0) {
        snprintf(text, sizeof(text), "hardware id 0x%x, base MAC 0x%012llx", unsigned(hwId), mac);
    } else {
        snprintf(text, sizeof(text), "hardware id 0x%x, no base MAC", unsigned(hwId));
    }
    return text;
}

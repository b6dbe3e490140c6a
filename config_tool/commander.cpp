#include "config_tool/commander.h"

#include <cstdio>

#include "config_base/cfg_utils.h"
#include "config_base/qvrcfg_exception.h"
#include "config_tool/fourth_gen_commander.h"
#include "config_tool/generic_commander.h"
#include "device_access/out_file_names.h"
#include "device_services/devtype.h"

const char kQtkConfPath[] = "/opt/quorvane/etc/qtk/qtk.conf";

namespace
{

// The trimmed text after the first "=" of a line that holds the key and an "=".
bool confValue(const std::string &line, const char *key, std::string &value)
{
    size_t equals = line.find('=');
    if (line.find(key) == std::string::npos || equals == std::string::npos) {
        return false;
    }
    value = trim(line.substr(equals + 1));
    return true;
}

}  // namespace

Commander::~Commander()
{
    if (!noClose && mf != nullptr) {
        mclose(mf);
    }
}

mfile *openDevice(const std::string &deviceName)
{
    mfile *mf = mopen(deviceName.c_str());
    if (mf == nullptr) {
        throw QvrcfgException("Failed to open the device");
    }
    return mf;
}

std::unique_ptr<Commander> createCommander(const std::string &deviceName, const std::string &dbPath)
{
    mfile *mf = openDevice(deviceName);
    mdev_access_info access;
    if (mget_access_info(mf, &access) != 0) {
        mclose(mf);
        throw QvrcfgException("Failed to get device type");
    }
    if ((access.traits & MDEV_TRAIT_USB_DONGLE) != 0) {
        mclose(mf);
        throw QvrcfgException("QDUSB device is not supported.");
    }
    std::unique_ptr<Commander> commander;
    try {
        commander = chooseCommander(mf, deviceName, dbPath);
    } catch (...) {
        mclose(mf);
        throw;
    }
    commander->setNoClose(false);
    return commander;
}

std::unique_ptr<Commander> chooseCommander(mfile *mf, const std::string &deviceName, std::string dbPath)
{
    device_type_id type = DeviceUnknown;
    uint32_t hwId = 0;
    uint32_t revision = 0;
    if (devtype_detect(mf, &type, &hwId, &revision) != 0) {
        throw QvrcfgException("Failed to identify the device");
    }
    if (devtype_is_livefish(mf)) {
        throw QvrcfgException("Device in Livefish mode is not supported");
    }
    if (devtype_is_new_switch(type) || devtype_is_new_adapter(type)) {
        if (dbPath.empty()) {
            dbPath = defaultDatabasePath(devtype_is_switch(type));
        }
        return std::make_unique<GenericCommander>(mf, dbPath);
    }
    if (devtype_is_old_adapter(type)) {
        return std::make_unique<FourthGenCommander>(mf, deviceName);
    }
    throw QvrcfgException("Unsupported device");
}

std::string defaultDatabasePath(bool isSwitch)
{
    return databasePathFromConf(qtkConfPath(), isSwitch);
}

std::string databasePathFromConf(const std::string &confPath, bool isSwitch)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(out_file_fopen_input(confPath.c_str()), fclose);
    if (file == nullptr) {
        throw QvrcfgException("Failed to open conf file : %s\n", confPath.c_str());
    }
    std::string directory;
    std::string prefix;
    char piece[1024];
    while (fgets(piece, sizeof(piece), file.get()) != nullptr) {
        std::string line(piece);
        if (line.find("sormat_dbs") != std::string::npos) {
            confValue(line, "sormat_dbs", directory);
        } else {
            confValue(line, "qtk_prefix_location", prefix);
        }
    }
    if (prefix.empty() || directory.empty()) {
        return std::string();
    }
    return prefix + directory + "/" + (isSwitch ? "sormat_switch.db" : "sormat_host.db");
}

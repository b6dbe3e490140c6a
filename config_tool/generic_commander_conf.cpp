// GenericCommander: binary configuration files. Building, signing and applying them are not part of
// this build yet; the commands reach these operations and report so.
#include "config_base/qvrcfg_exception.h"
#include "config_tool/generic_commander.h"

void GenericCommander::genBinConf(const std::string &, std::vector<uint8_t> &)
{
    throw QvrcfgException("Creating configuration files is not available in this version of sormat.");
}

void GenericCommander::signConf(std::vector<uint8_t> &, const std::string &, const std::string &)
{
    throw QvrcfgException("Signing configuration files is not available in this version of sormat.");
}

void GenericCommander::applyConf(const std::vector<uint8_t> &)
{
    throw QvrcfgException("Applying configuration files is not available in this version of sormat.");
}

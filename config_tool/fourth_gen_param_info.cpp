#include "config_tool/fourth_gen_param_info.h"

#include <algorithm>
#include <iostream>

namespace
{

using ValueNames = std::map<std::string, uint32_t>;

// Descriptions this long or longer are wrapped; each piece is cut at the last blank of its
// first kWrapCut characters.
const size_t kWrapAt = 130;
const size_t kWrapCut = 129;

const ValueNames kFalseTrue = {{"False", 0}, {"True", 1}};
const ValueNames kBootProtocols = {{"None", 0}, {"PXE", 1}, {"iSCSI", 2}, {"Both", 3}};
const ValueNames kLinkTypes = {{"IB", 1}, {"ETH", 2}, {"VPI", 3}};
const ValueNames kPhyTypes = {{"XAUI", 1}, {"XFI", 2}, {"SGMII", 3}};
const ValueNames kXfiModes = {{"_10G", 0}, {"_20G", 1}, {"_40G", 2}};
const ValueNames kIpVersions = {{"IPv4", 0}, {"IPv6", 1}, {"IPv4_IPv6", 2}, {"IPv6_IPv4", 3}};

class GroupBuilder
{
  public:
    GroupBuilder(const char *name, const char *description)
    {
        group.name = name, group.description = description;
    }

    GroupBuilder &typed(int id, const char *name, const char *type, const char *description)
    {
        ParamInfo4thGen &info = add(id, name, description);
        info.typeText = type;
        return *this;
    }
    GroupBuilder &named(int id, const char *name, const ValueNames &values, const char *description)
    {
        ParamInfo4thGen &info = add(id, name, description);
        info.valueNames = values;
        return *this;
    }

    ParamGroupInfo4thGen group;

  private:
    ParamInfo4thGen &add(int id, const char *name, const char *description)
    {
        ParamInfo4thGen &info = group.params[id];
        info.id = id;
        info.name = name;
        info.description = description;
        return info;
    }
};

ParamGroupInfo4thGen addPciSettingsInfo()
{
    return GroupBuilder("PCI Settings", "")
        .typed(12, "LOG_BAR_SIZE", "base_2_log_in_mb",
               "example: for 8Mb bar size set LOG_BAR_SIZE=3 (only Halvor3/Plus)")
        .named(0, "SRIOV_EN", kFalseTrue, "Enable SR-IOV")
        .typed(1, "NUM_OF_VFS", "NUM", "desired amount of virtual functions")
        .group;
}

ParamGroupInfo4thGen addIbDynamicallyConnectInfo()
{
    return GroupBuilder("IB Dynamically Connect", "")
        .typed(17, "DCR_LIFO_SIZE", "SIZE",
               "The amount of total DCRs available to join linked-lists after hash DCRs")
        .typed(16, "LOG_DCR_HASH_TABLE_SIZE", "SIZE", "log2 of the hash table size minus 1")
        .group;
}

ParamGroupInfo4thGen addInfinibandBootSettingsInfo()
{
    return GroupBuilder("Infiniband Boot Settings", "")
        .typed(14, "BOOT_PKEY_P1", "PKEY",
               "partition key to be used by PXE boot (Halvor3, Halvor3-Plus Only)")
        .typed(15, "BOOT_PKEY_P2", "PKEY", "set 0 for default")
        .group;
}

ParamGroupInfo4thGen addInternalSettingsInfo()
{
    return GroupBuilder("Internal Settings", "")
        .named(13, "INT_LOG_MAX_PAYLOAD_SIZE", {{"Auto", 0}, {"4KB", 12}}, "Burst length")
        .group;
}

ParamGroupInfo4thGen addPrebootBootSettingsInfo()
{
    return GroupBuilder("Preboot Boot Settings", "Settings that control the legacy option ROM")
        .named(61, "BOOT_OPTION_ROM_EN_P1", kFalseTrue, "Disable/Enable boot option ROM")
        .named(66, "BOOT_OPTION_ROM_EN_P2", kFalseTrue, "")
        .named(62, "BOOT_VLAN_EN_P1", kFalseTrue, "Disable/Enable VLAN mode for network boot")
        .named(67, "BOOT_VLAN_EN_P2", kFalseTrue, "")
        .typed(63, "BOOT_RETRY_CNT_P1", "0..7",
               "Number of retries to attempt in case of boot failure. 7 indicates infinite retries.")
        .typed(68, "BOOT_RETRY_CNT_P2", "0..7", "")
        .named(64, "LEGACY_BOOT_PROTOCOL_P1", kBootProtocols,
               "None: disable legacy boot. PXE: DHCP/TFTP boot. Both: PXE and iSCSI")
        .named(69, "LEGACY_BOOT_PROTOCOL_P2", kBootProtocols, "")
        .typed(65, "BOOT_VLAN_P1", "VLAN ID", "VLAN ID for the network boot")
        .typed(70, "BOOT_VLAN_P2", "VLAN ID", "")
        .group;
}

ParamGroupInfo4thGen addRoceCongestionControlEcnInfo()
{
    return GroupBuilder("RoCE Congestion Control ECN", "")
        .typed(23, "CLAMP_TGT_RATE_P1", "0|1",
               "If set, whenever a CNP is processed, the target rate is updated to be the current rate. "
               "Default=1")
        .typed(42, "CLAMP_TGT_RATE_P2", "0|1", "")
        .typed(
            24, "CLAMP_TGT_RATE_AFTER_TIME_INC_P1", "0|1",
            "When receiving an CNP, the target rate should be updated if the transmission rate was increased "
            "due to the timer, and not only due to the byte counter. Default=1")
        .typed(43, "CLAMP_TGT_RATE_AFTER_TIME_INC_P2", "0|1", "")
        .typed(25, "RPG_TIME_RESET_P1", "USEC",
               "Time between rate increases if no CNPs are received. Given in u-seconds. Default=2")
        .typed(44, "RPG_TIME_RESET_P2", "USEC", "")
        .typed(26, "RPG_BYTE_RESET_P1", "BYTE_NUM",
               "Transmitted data between rate increases if no CNPs are received. Given in Bytes. Disabled=0, "
               "Default=150")
        .typed(45, "RPG_BYTE_RESET_P2", "BYTE_NUM", "")
        .typed(27, "RPG_THRESHOLD_P1", "0..31",
               "The number of times rpByteStage or rpTimeStage can count before the RP rate control state "
               "machine advances states. Default=5")
        .typed(46, "RPG_THRESHOLD_P2", "0..31", "")
        .typed(
            28, "RPG_MAX_RATE_P1", "RATE_IN_MBIT",
            "The maximum rate, in Mbits per second, at which an RP can transmit. Once this limit is reached, "
            "the RP rate limited is released and the flow is not rate limited any more. Default=0 (Full port "
            "speed).")
        .typed(47, "RPG_MAX_RATE_P2", "RATE_IN_MBIT", "")
        .typed(
            29, "RPG_AI_RATE_P1", "RATE_IN_MBIT",
            "The rate, in Mbits per second, used to increase rpTargetRate in the RPR_ACTIVE_INCREASE state. "
            "Default=10.")
        .typed(48, "RPG_AI_RATE_P2", "RATE_IN_MBIT", "")
        .typed(
            30, "RPG_HAI_RATE_P1", "RATE_IN_MBIT",
            "The rate, in Mbits per second, used to increase rpTargetRate in the RPR_HYPER_INCREASE state. "
            "Default=50")
        .typed(49, "RPG_HAI_RATE_P2", "RATE_IN_MBIT", "")
        .typed(
            31, "RPG_GD_P1", "0..15",
            "If a CNP is received, the flow rate is reduced at the beginning of the next "
            "rate_reduce_monitor_period interval to,(1-Alpha/Gd)*CurrentRate. RPG_GD is given as log2(Gd), "
            "where Gd may only be powers of 2. Default=7.")
        .typed(50, "RPG_GD_P2", "0..15", "")
        .typed(32, "RPG_MIN_DEC_FAC_P1", "1..100",
               "The minimum factor by which the current transmit rate can be changed when processing a "
               "CNP.Value "
               "is given as a percentage (1-100). Default=50.")
        .typed(51, "RPG_MIN_DEC_FAC_P2", "1..100", "")
        .typed(33, "RPG_MIN_RATE_P1", "RATE_IN_MBIT",
               "The minimum value, in Mb per second, for rate to limit. Default=2000")
        .typed(52, "RPG_MIN_RATE_P2", "RATE_IN_MBIT", "")
        .typed(34, "RATE_TO_SET_ON_FIRST_CNP_P1", "RATE_IN_MBIT",
               "The rate that is set for the flow when a rate limiter is allocated to it upon first CNP "
               "received, "
               "in Mbps. Default=0")
        .typed(53, "RATE_TO_SET_ON_FIRST_CNP_P2", "RATE_IN_MBIT", "")
        .typed(
            35, "DCE_TCP_G_P1", "NUM",
            "Used to update the congestion estimator (alpha) once every dce_tcp_rtt microseconds. Default=64")
        .typed(54, "DCE_TCP_G_P2", "NUM", "")
        .typed(36, "DCE_TCP_RTT_P1", "USEC",
               "The time between updates of the alpha value, in microseconds. Default=2")
        .typed(55, "DCE_TCP_RTT_P2", "USEC", "")
        .typed(
            37, "RATE_REDUCE_MONITOR_PERIOD_P1", "USEC",
            "The minimum time between 2 consecutive rate reductions for a single flow. Rate reduction will "
            "occur only if a CNP is received during the relevant time interval. Default=2.")
        .typed(56, "RATE_REDUCE_MONITOR_PERIOD_P2", "USEC", "")
        .typed(
            38, "INITIAL_ALPHA_VALUE_P1", "NUM",
            "The initial value of alpha to use when receiving the first CNP for a flow. Expressed in a fixed "
            "point fraction of 2^10.")
        .typed(57, "INITIAL_ALPHA_VALUE_P2", "NUM", "")
        .typed(39, "MIN_TIME_BETWEEN_CNPS_P1", "USEC",
               "Minimum time between sending cnps from the port, in microseconds. Default=0")
        .typed(58, "MIN_TIME_BETWEEN_CNPS_P2", "USEC", "")
        .typed(40, "CNP_DSCP_P1", "0..7",
               "The DiffServ Code Point of the generated CNP for this port. Default=0")
        .typed(59, "CNP_DSCP_P2", "0..7", "")
        .typed(41, "CNP_802P_PRIO_P1", "NUM",
               "The 802.1p priority value of the generated CNP for this port. Default=7")
        .typed(60, "CNP_802P_PRIO_P2", "NUM", "")
        .group;
}

ParamGroupInfo4thGen addRoceNextProtocolInfo()
{
    return GroupBuilder("RoCE V1.5 next protocol", "")
        .typed(18, "ROCE_NEXT_PROTOCOL", "0..255",
               "The next protocol value set in the IPv4/IPv6 packets for RoCE v1.5. The default is 0xFE.")
        .group;
}

ParamGroupInfo4thGen addRoceCongestionControlParamsInfo()
{
    return GroupBuilder("RoCE Congestion Control Parameters", "")
        .named(19, "ROCE_CC_ALGORITHM_P1", {{"ECN", 0}, {"QCN", 1}}, "Congestion control algorithm.")
        .named(21, "ROCE_CC_ALGORITHM_P2", {{"ECN", 0}, {"QCN", 1}}, "")
        .typed(20, "ROCE_CC_PRIO_MASK_P1", "0..255", "Per priority enable disable bitmask. default 0")
        .typed(22, "ROCE_CC_PRIO_MASK_P2", "0..255", "")
        .group;
}

ParamGroupInfo4thGen addVpiSettingsInfo()
{
    return GroupBuilder("VPI Settings", "Control network link type")
        .named(4, "LINK_TYPE_P1", kLinkTypes, "")
        .named(8, "LINK_TYPE_P2", kLinkTypes, "")
        .named(5, "PHY_TYPE_P1", kPhyTypes, "")
        .named(9, "PHY_TYPE_P2", kPhyTypes, "")
        .named(6, "XFI_MODE_P1", kXfiModes, "")
        .named(10, "XFI_MODE_P2", kXfiModes, "")
        .named(7, "FORCE_MODE_P1", kFalseTrue, "")
        .named(11, "FORCE_MODE_P2", kFalseTrue, "")
        .group;
}

ParamGroupInfo4thGen addWakeOnLanInfo()
{
    return GroupBuilder("Wake On LAN", "")
        .named(2, "WOL_MAGIC_EN_P1", kFalseTrue, "enable wake on magic packet(per port.)")
        .named(3, "WOL_MAGIC_EN_P2", kFalseTrue, "only Halvor3/Plus")
        .group;
}

ParamGroupInfo4thGen addBootSettingsExtrasInfo()
{
    return GroupBuilder(
               "Boot Settings Extras",
               "These parameters are relevant only for servers using legacy BIOS PXE boot (prelion).")
        .named(74, "IP_VER_P1", kIpVersions,
               "Select which IP protocol version will be used by prelion, only Halvor3/Plus (per port).")
        .named(75, "IP_VER_P2", kIpVersions, "")
        .group;
}

ParamGroupInfo4thGen addHv3GlobalInfo()
{
    return GroupBuilder("HV3 Global", "")
        .named(76, "CQ_TIMESTAMP", kFalseTrue,
               "When set, IEE1588 (PTP) HW timestamping capability is reported to the device driver.")
        .named(77, "STEER_FORCE_VLAN", kFalseTrue, "Force VLAN steering configuration")
        .group;
}

// The group's parameters by name, byte order.
std::vector<const ParamInfo4thGen *> byName(const ParamGroupInfo4thGen &group)
{
    std::vector<const ParamInfo4thGen *> infos;
    for (const auto &entry : group.params) {
        infos.push_back(&entry.second);
    }
    std::sort(infos.begin(), infos.end(),
              [](const ParamInfo4thGen *a, const ParamInfo4thGen *b) { return a->name < b->name; });
    return infos;
}

// The label left-justified in the 46 columns of "%-46s"; a longer one is kept whole.
std::string labelColumn(const std::string &label)
{
    const size_t width = 46;
    return label.size() < width ? label + std::string(width - label.size(), ' ') : label;
}

const char kIndent[] = "            ";

// The piece of text that goes on one line, and what is left for the next.
std::string cutPiece(std::string &rest)
{
    if (rest.size() < kWrapAt) {
        std::string piece = rest;
        rest.clear();
        return piece;
    }
    size_t blank = rest.rfind(' ', kWrapCut - 1);
    // A piece without any blank to cut at is cut after its first kWrapCut characters.
    size_t cut = blank == std::string::npos || blank == 0 ? kWrapCut : blank;
    std::string piece = rest.substr(0, cut);
    rest.erase(0, cut);
    return piece;
}

}  // namespace

std::string paramInfoLine(const ParamInfo4thGen &info)
{
    std::string line = info.name + "=<";
    if (info.valueNames.empty()) {
        line += info.typeText;
    } else {
        bool first = true;
        for (const auto &value : info.valueNames) {
            line += (first ? "" : "|") + value.first;
            first = false;
        }
    }
    return line + ">";
}

void printParamInfo4thGen(const ParamInfo4thGen &info, std::ostream &out)
{
    std::string rest = info.description;
    out << kIndent << labelColumn(paramInfoLine(info)) << " : " << cutPiece(rest) << "\n";
    while (!rest.empty()) {
        out << kIndent << labelColumn("") << "   " << cutPiece(rest) << "\n";
    }
}

std::vector<ParamInfo4thGen> paramInfosOfGroup(const ParamGroupInfo4thGen &group)
{
    std::vector<ParamInfo4thGen> infos;
    for (const auto &entry : group.params) {
        infos.push_back(entry.second);
    }
    return infos;
}

void ParamGroupInfo4thGen::print(std::ostream &out) const
{
    out << "\n        " << name << ": " << description << "\n";
    for (const ParamInfo4thGen *info : byName(*this)) {
        printParamInfo4thGen(*info, out);
    }
}

void ParamGroupInfo4thGen::printNames() const
{
    std::cout << "\n        " << name << ": " << description << "\n";
    for (const ParamInfo4thGen *info : byName(*this)) {
        std::cout << kIndent << paramInfoLine(*info) << "\n";
    }
}

void buildParamInfos4thGen(ParamInfoTable4thGen &table)
{
    ParamGroupInfo4thGen (*const builders[])() = {
        addPciSettingsInfo,      addIbDynamicallyConnectInfo,        addInfinibandBootSettingsInfo,
        addInternalSettingsInfo, addPrebootBootSettingsInfo,         addRoceCongestionControlEcnInfo,
        addRoceNextProtocolInfo, addRoceCongestionControlParamsInfo, addVpiSettingsInfo,
        addWakeOnLanInfo,        addBootSettingsExtrasInfo,          addHv3GlobalInfo,
    };
    table.clear();
    for (auto builder : builders) {
        table.push_back(builder());
    }
    std::sort(table.begin(), table.end(),
              [](const ParamGroupInfo4thGen &a, const ParamGroupInfo4thGen &b) { return a.name < b.name; });
}

void printParamInfos4thGen(const ParamInfoTable4thGen &table, std::ostream &out)
{
    for (const ParamGroupInfo4thGen &group : table) {
        group.print(out);
    }
}

void printParamNames4thGen(const ParamInfoTable4thGen &table)
{
    for (const ParamGroupInfo4thGen &group : table) {
        group.printNames();
    }
}

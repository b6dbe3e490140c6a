#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device_access/mdev_backend.h"
#include "device_access/mdev_pci_direct.h"
#include "pci_tree.h"
#include "platform/plat_pci.h"
#include "tests/support/handle_of_kind.h"
#include "wire/dev_hw_ids.h"

namespace
{

using test_env::PciTree;
using test_env::TempDir;
using test_env::write_file;

std::vector<std::string> names_of(const char *buf, int n)
{
    std::vector<std::string> out;
    for (const char *p = buf; n-- > 0; p += strlen(p) + 1)
        out.emplace_back(p);
    return out;
}

std::vector<std::string> list_of(char **names)
{
    std::vector<std::string> out;
    for (char **n = names; n && *n; n++)
        out.emplace_back(*n);
    return out;
}

class SysfsTreeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        tree = std::make_unique<PciTree>(dir.path());
        std::string why = tree->bind();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    void TearDown() override { tree.reset(); }
    std::vector<std::string> names(int with_functions)
    {
        char buf[4096];
        int n = sysfs_pci_names(buf, sizeof buf, DEVF_PCI_CR, with_functions);
        EXPECT_GE(n, 0);
        return n > 0 ? names_of(buf, n) : std::vector<std::string>();
    }
    TempDir dir;
    std::unique_ptr<PciTree> tree;
};

TEST_F(SysfsTreeTest, NamesSkipOtherFunctionsAndVirtualOnes)
{
    tree->function("0000:03:00.0", "0x1c1d\n", "0x5040\n");
    tree->function("0000:03:00.1", "0x1c1d\n", "0x5040\n");
    tree->function("0000:03:01.0", "0x1c1d\n", "0x5041\n");
    mkdir(tree->sys("0000:03:01.0/physfn").c_str(), 0755);
    tree->function("0000:04:00.0", "0x1c1d\n", "0x5041\n");
    mkdir(tree->sys("0000:04:00.0/physfn").c_str(), 0755);   // 00.0 is never tested for it
    tree->function("0000:05:00.0", "0x1234\n", "0x5040\n");  // another vendor
    tree->function("0000:06:00.0", "0x1c1d\n", "0x9999\n");  // an unknown device id
    tree->function("0000:07:00.0", "0x1c1d\n", "0x020d\n");  // a Halvor5 in livefish
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(names(0)), (std::vector<std::string>{"0000:03:00.0", "0000:04:00.0", "0000:07:00.0"}));
    EXPECT_EQ(sorted(names(1)), (std::vector<std::string>{"0000:03:00.0", "0000:03:00.1", "0000:03:01.0",
                                                          "0000:04:00.0", "0000:07:00.0"}));
    char small[20];
    EXPECT_EQ(sysfs_pci_names(small, sizeof small, DEVF_PCI_CR, 1), -1);
    EXPECT_EQ(sysfs_pci_names(small, sizeof small, DEVF_INBAND, 1), 0);
    // A function without a vendor file ends the listing.
    tree->function("0000:08:00.0", "", "0x5040\n");
    char buf[4096];
    EXPECT_EQ(sysfs_pci_names(buf, sizeof buf, DEVF_PCI_CR, 1), -2);
}

TEST_F(SysfsTreeTest, RecordsWithInterfacesNumaAndVirtualFunctions)
{
    tree->function("0000:03:00.0", "0x1c1d\n", "0x5040\n", "1\n");
    mkdir(tree->sys("0000:03:00.0/net").c_str(), 0755);
    mkdir(tree->sys("0000:03:00.0/net/vmnic4").c_str(), 0755);
    mkdir(tree->sys("0000:03:00.0/infiniband").c_str(), 0755);
    mkdir(tree->sys("0000:03:00.0/infiniband/qvr5_0").c_str(), 0755);
    tree->function("0000:03:00.2", "0x1c1d\n", "0x5041\n", "");
    write_file(tree->sys("0000:03:00.2/net:vmnic9"), "");  // the older form, in the directory
    ASSERT_EQ(symlink("../0000:03:00.2", tree->sys("0000:03:00.0/virtfn0").c_str()), 0);
    ASSERT_EQ(symlink("../0000:03:00.3", tree->sys("0000:03:00.0/virtfn1").c_str()), 0);
    int count = -1;
    mdev_info *recs = sysfs_mdevices_info(DEVF_PCI_CR, &count, 1);
    ASSERT_NE(recs, nullptr);
    ASSERT_EQ(count, 2);
    std::map<std::string, const mdev_info *> by;
    for (int i = 0; i < count; i++)
        by[recs[i].name] = &recs[i];
    const mdev_info *pf = by.at("0000:03:00.0"), *vf = by.at("0000:03:00.2");
    EXPECT_EQ(pf->kind, uint32_t(DEVF_PCI_CR));
    EXPECT_STREQ(pf->cr_name, "0000:03:00.0");
    EXPECT_STREQ(pf->conf_name, "/sys/bus/pci/devices/0000:03:00.0/config");
    EXPECT_EQ(pf->bus, 3);
    EXPECT_EQ(vf->function, 2);
    EXPECT_STREQ(pf->numa_node, "1");
    EXPECT_STREQ(vf->numa_node, "NA");
    EXPECT_EQ(list_of(pf->net_names), std::vector<std::string>{"vmnic4"});
    EXPECT_EQ(list_of(pf->rdma_names), std::vector<std::string>{"qvr5_0"});
    EXPECT_EQ(list_of(vf->net_names), std::vector<std::string>{"vmnic9"});
    EXPECT_EQ(pf->device_id, 0);  // an empty config file: no header
    ASSERT_EQ(pf->vf_count, 2);
    std::map<std::string, const mdev_vf_info *> vfs;
    for (int i = 0; i < pf->vf_count; i++)
        vfs[pf->vfs[i].name] = &pf->vfs[i];
    EXPECT_EQ(vfs.at("0000:03:00.2")->function, 2);
    EXPECT_EQ(list_of(vfs.at("0000:03:00.2")->net_names), std::vector<std::string>{"vmnic9"});
    EXPECT_EQ(vfs.at("0000:03:00.3")->net_names, nullptr);
    mdevices_info_free(recs, count);

    // The handle's copy: the open's name, its own lists, no virtual functions.
    test_support::KindHandle handle = test_support::handle_of({});
    ASSERT_NE(handle, nullptr);
    mfile *mf = handle.get();
    ASSERT_EQ(pci_direct_attach_info(mf, "3:0.0", 0, 3, 0, 0), 0);
    ASSERT_NE(mf->dinfo, nullptr);
    EXPECT_STREQ(mf->dinfo->name, "3:0.0");
    EXPECT_EQ(mf->dinfo->vfs, nullptr);
    EXPECT_EQ(mf->dinfo->vf_count, 0);
    EXPECT_EQ(list_of(mf->dinfo->net_names), std::vector<std::string>{"vmnic4"});
    mdev_free_info(mf);
    EXPECT_EQ(pci_direct_attach_info(mf, "9:0.0", 0, 9, 0, 0), 1);
    EXPECT_EQ(mf->dinfo, nullptr);
}

TEST_F(SysfsTreeTest, ReadsSoftlyWithoutTheTree)
{
    // An empty tree lists nothing.
    int count = -1;
    EXPECT_EQ(sysfs_mdevices_info(DEVF_PCI_CR, &count, 0), nullptr);
    EXPECT_EQ(count, 0);
    uint8_t h[64];
    EXPECT_EQ(sysfs_config_header(0, 3, 0, 0, h), 1);
    EXPECT_EQ(pci_config_preferred(0, 3, 0, 0), 0);
    EXPECT_EQ(sysfs_iface_names(0, 3, 0, 0, 0), nullptr);
    uint16_t vfs = 7;
    EXPECT_EQ(sysfs_vf_list(0, 3, 0, 0, &vfs), nullptr);
    EXPECT_EQ(vfs, 0);
    // A short header is reported.
    tree->function("0000:03:00.0", "0x1c1d\n", "0x5040\n");
    write_file(tree->sys("0000:03:00.0/config"), std::string(10, 'x'));
    testing::internal::CaptureStderr();
    EXPECT_EQ(sysfs_config_header(0, 3, 0, 0, h), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Failed to read from (/sys/bus/pci/devices/0000:03:00.0/config)"),
              std::string::npos);
    std::string header(64, '\0');
    header[0] = 0x1d, header[1] = 0x1c, header[2] = 0x13, header[3] = 0x50;  // Halvor3
    write_file(tree->sys("0000:03:00.0/config"), header);
    EXPECT_EQ(pci_config_preferred(0, 3, 0, 0), 0);
    header[2] = 0x17;  // its Halvor3Plus twin, bit 2 apart
    write_file(tree->sys("0000:03:00.0/config"), header);
    EXPECT_EQ(pci_config_preferred(0, 3, 0, 0), 0);
    header[2] = 0x40;
    write_file(tree->sys("0000:03:00.0/config"), header);
    EXPECT_EQ(pci_config_preferred(0, 3, 0, 0), 1);
}

TEST_F(SysfsTreeTest, BarAddressFromResourceOrProcfs)
{
    const struct {
        const char *resource;
        int rc;
        uint64_t start;
    } res[] = {
        {"0x00000000fb000000 0x00000000fb0fffff 0x0000000000140204\n", 0, 0xfb000000},
        {"0x00000000fb000000 0x00000000fb1fffff 0x0000000000140204\n", -1, 0},  // not 1 MiB
        {"0xffffffffffffffff 0x00000000000fffff 0x0\n", -1, 0},
        {"0x1 0x2\n", -1, 0},
        {"", -1, 0},
    };
    std::string path = dir.file("resource");
    for (const auto &c : res) {
        write_file(path, c.resource);
        uint64_t start = 0;
        EXPECT_EQ(pci_resource0_start(path.c_str(), &start), c.rc) << c.resource;
        if (c.rc == 0) {
            EXPECT_EQ(start, c.start);
        }
    }
    // slot 0x0300: bus 3, device 0, function 0.
    write_file(tree->proc("devices"),
               "0018\t10221480\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n"
               "0300\t1c1d5040\t2a\tfb00000c\t00000001\t0\t0\t0\t0\t0\t100000\t0\t0\t0\t0\t0\t0\n"
               "0301\t1c1d5040\t2a\tfb10000c\t0\t0\t0\t0\t0\t0\t200000\t0\t0\t0\t0\t0\t0\n"
               "0400\t1c1d5040\t2a\tfb00000c\n");
    EXPECT_EQ(proc_bar0_address(3, 0, 0), 0x1fb000000ull);
    errno = 0;
    EXPECT_EQ(proc_bar0_address(3, 0, 1), ~0ull);  // a 2 MiB BAR
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(proc_bar0_address(9, 0, 0), ~0ull);
    testing::internal::CaptureStderr();
    EXPECT_EQ(proc_bar0_address(4, 0, 0), ~0ull);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("proc: parse error (read only 4 items)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("the offending line in /proc/bus/pci/devices is \"0400\t1c1d5040\t2a\tfb00000c\"\n"),
              std::string::npos);
}

// Read-only checks against this machine's own PCI functions, compared with Debian's pciutils.
class HostPciTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (access("/usr/bin/lspci", X_OK) != 0)
            GTEST_SKIP() << "lspci (pciutils) is not installed";
        DIR *d = opendir("/sys/bus/pci/devices");
        if (!d)
            GTEST_SKIP() << "this host has no /sys/bus/pci/devices";
        for (struct dirent *e; (e = readdir(d)) != nullptr;)
            if (e->d_name[0] != '.')
                functions.emplace_back(e->d_name);
        closedir(d);
        if (functions.empty())
            GTEST_SKIP() << "this host has no PCI functions";
    }
    static std::string run(const std::string &cmd)
    {
        std::string out;
        FILE *p = popen((cmd + " 2>/dev/null").c_str(), "r");
        if (!p)
            return out;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
        return out;
    }
    std::vector<std::string> functions;
};

TEST_F(HostPciTest, ConfigHeaderEqualsLspci)
{
    for (const std::string &fn : functions) {
        unsigned d, b, s, f;
        ASSERT_EQ(sscanf(fn.c_str(), "%x:%x:%x.%x", &d, &b, &s, &f), 4);
        uint8_t h[64];
        ASSERT_EQ(sysfs_config_header(d, b, s, f, h), 0) << fn;
        // "00: 86 80 ..." lines: the first four cover the 64-byte header.
        std::istringstream out(run("lspci -xxx -s " + fn));
        std::vector<uint8_t> want;
        for (std::string line; std::getline(out, line) && want.size() < 64;) {
            unsigned off;
            if (sscanf(line.c_str(), "%2x:", &off) != 1 || line.size() < 4 || line[2] != ':' ||
                line[3] != ' ')
                continue;
            std::istringstream bytes(line.substr(3));
            for (std::string hex; bytes >> hex;)
                want.push_back(uint8_t(strtoul(hex.c_str(), nullptr, 16)));
        }
        ASSERT_GE(want.size(), 64u) << fn;
        EXPECT_EQ(std::vector<uint8_t>(h, h + 64), std::vector<uint8_t>(want.begin(), want.begin() + 64))
            << fn;
    }
}

TEST_F(HostPciTest, CapabilityWalkFindsWhatLspciLists)
{
    for (const std::string &fn : functions) {
        SCOPED_TRACE(fn);
        // "Capabilities: [40] Power Management version 3": the offsets of the standard list.
        std::istringstream out(run("lspci -vv -s " + fn));
        std::vector<unsigned> listed;
        for (std::string line; std::getline(out, line);) {
            size_t at = line.find("Capabilities: [");
            unsigned off;
            if (at != std::string::npos && sscanf(line.c_str() + at, "Capabilities: [%x]", &off) == 1 &&
                off < 0x100)
                listed.push_back(off);
        }
        std::string path = "/sys/bus/pci/devices/" + fn + "/config";
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        pci_direct_ctx ctx = {};
        ctx.lockfile_fd = ctx.alt_lockfile_fd = -1;
        test_support::KindHandle handle = test_support::handle_of({.fd = fd, .direct_ctx = &ctx});
        ASSERT_NE(handle, nullptr);
        std::map<unsigned, unsigned> first;  // id -> offset of its first capability
        for (unsigned off : listed) {
            uint8_t id = 0;
            ASSERT_EQ(pread(fd, &id, 1, off), 1);
            first.emplace(id, off);
        }
        for (unsigned id = 1; id < 0x20; id++) {
            auto it = first.find(id);
            EXPECT_EQ(vsec_find_capability(handle.get(), int(id)), it == first.end() ? 0u : it->second)
                << "id " << id;
        }
        close(fd);
    }
}

TEST_F(HostPciTest, DiscoveryFindsNoneOfTheMakersDevices)
{
    int count = -1;
    mdev_info *recs = sysfs_mdevices_info(DEVF_PCI_CR, &count, 1);
    EXPECT_EQ(recs, nullptr);
    EXPECT_EQ(count, 0);
    char id[16];
    snprintf(id, sizeof id, "%04x:", PCI_VENDOR_ID_MAKER);
    EXPECT_EQ(run(std::string("lspci -n -d ") + id), "");
}

}  // namespace

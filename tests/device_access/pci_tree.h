// Fixture trees for the host's PCI trees: a private mount namespace in which a test's own
// directories are bound over /sys/bus/pci/devices and /proc/bus/pci, and helpers that lay
// out a function's sysfs directory.
#ifndef TESTS_DEVICE_ACCESS_PCI_TREE_H
#define TESTS_DEVICE_ACCESS_PCI_TREE_H

#include <errno.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "sim_env.h"
#include "tests/support/private_mounts.h"

namespace test_env
{

// Binds directories over the host's trees for its lifetime.
class PciTree
{
  public:
    explicit PciTree(const std::string &root) : root_(root)
    {
        mkdir((root_ + "/sys").c_str(), 0755);
        mkdir((root_ + "/proc").c_str(), 0755);
    }
    ~PciTree()
    {
        for (auto it = bound_.rbegin(); it != bound_.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
    }
    // Empty on success, else the reason the test is skipped.
    std::string bind()
    {
        std::string why = test_support::enter_private_mounts();
        if (!why.empty())
            return "private mount namespace not allowed here (" + why + ")";
        const std::pair<std::string, const char *> binds[] = {{root_ + "/sys", "/sys/bus/pci/devices"},
                                                              {root_ + "/proc", "/proc/bus/pci"}};
        for (auto &b : binds) {
            struct stat st;
            if (stat(b.second, &st) != 0)
                return std::string("no ") + b.second + " to bind over on this host";
            if (mount(b.first.c_str(), b.second, nullptr, MS_BIND, nullptr) != 0)
                return std::string("bind mount over ") + b.second + " not allowed: " + strerror(errno);
            bound_.push_back(b.second);
        }
        return "";
    }
    std::string sys(const std::string &rel = "") const { return root_ + "/sys/" + rel; }
    std::string proc(const std::string &rel = "") const { return root_ + "/proc/" + rel; }

    // A function's directory with its vendor and device files (and NUMA node when not empty).
    void function(const std::string &name, const std::string &vendor, const std::string &device,
                  const std::string &numa = "0\n")
    {
        std::string d = sys(name);
        mkdir(d.c_str(), 0755);
        if (!vendor.empty())
            write_file(d + "/vendor", vendor);
        if (!device.empty())
            write_file(d + "/device", device);
        if (!numa.empty())
            write_file(d + "/numa_node", numa);
        write_file(d + "/config", "");
    }

  private:
    std::string root_;
    std::vector<std::string> bound_;
};

}  // namespace test_env

#endif

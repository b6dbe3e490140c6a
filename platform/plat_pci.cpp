/*
 * Routes configuration-space access either to a simulated function or to the host's file. The
 * choice is made once, at open: a path that matches a simulated function gets a descriptor on
 * /dev/null, which is remembered with the function's spec. Later reads and writes look the
 * descriptor up in that list and go to the simulated space if it is there, else to the plain
 * system call. Such descriptors must be closed through plat_pci_close, which also drops the entry.
 */
#include "platform/plat_pci.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "platform/plat_drivers.h"
#include "sim/sim_pci_config.h"

namespace
{

struct SimFile {
    int fd;
    sim::PciConfigSpec spec;
};

std::vector<SimFile> sim_files;

// The function a configuration-file path names, in the forms the kernel offers.
bool parse_path(const char *path, unsigned &dom, unsigned &bus, unsigned &dev, unsigned &fn)
{
    int end = -1;
    dom = 0;
    // sscanf returns 4 once the numbers are read, even if the text after them differs. Only %n,
    // reached after the whole pattern has matched, sets end, and the check for the terminator
    // refuses trailing text.
    if (sscanf(path, "/sys/bus/pci/devices/%4x:%2x:%2x.%1x/config%n", &dom, &bus, &dev, &fn, &end) == 4 &&
        end > 0 && path[end] == '\0')
        return true;
    end = -1;
    if (sscanf(path, "/proc/bus/pci/%4x:%2x/%2x.%1x%n", &dom, &bus, &dev, &fn, &end) == 4 && end > 0 &&
        path[end] == '\0')
        return true;
    end = -1;
    // The pattern before may have stored a domain before it failed: for /proc/bus/pci/03/00.0 it
    // reads 03 as the domain and stops at the slash. This form carries no domain, so it is 0
    // again.
    dom = 0;
    return sscanf(path, "/proc/bus/pci/%2x/%2x.%1x%n", &bus, &dev, &fn, &end) == 3 && end > 0 &&
           path[end] == '\0';
}

bool find_sim(const char *path, sim::PciConfigSpec &out)
{
    unsigned dom, bus, dev, fn;
    if (!path || !parse_path(path, dom, bus, dev, fn))
        return false;
    const sim::Config &cfg = plat::setup().config();
    std::vector<sim::PciConfigSpec> specs;
    std::string err;
    if (!sim::parse_pci_configs(cfg, specs, err)) {
        fprintf(stderr, "-E- simulated set-up: %s\n", err.c_str());
        return false;
    }
    for (const sim::PciConfigSpec &s : specs) {
        const sim::DeviceSpec &d = cfg.devices[s.device];
        if (d.domain == dom && d.bus == bus && d.dev == dev && s.function == fn) {
            out = s;
            return true;
        }
    }
    return false;
}

SimFile *sim_file(int fd)
{
    for (SimFile &f : sim_files)
        if (f.fd == fd)
            return &f;
    return nullptr;
}

// The device is looked up on every access, so a set-up replaced meanwhile is never reached
// through a stale pointer.
ssize_t sim_access(SimFile &f, void *rbuf, const void *wbuf, size_t bytes, off_t offset)
{
    sim::Setup &setup = plat::setup();
    sim::Device *dev = f.spec.device < setup.config().devices.size() ? setup.device(f.spec.device) : nullptr;
    if (!dev || offset < 0) {
        errno = dev ? EINVAL : EIO;
        return -1;
    }
    sim::PciConfigSpace cs(*dev, setup.config().devices[f.spec.device], f.spec);
    // Narrowing would wrap 0x100000000 to offset 0, so anything past 32 bits transfers nothing,
    // like the end of a file.
    if (offset > 0xffffffffLL)
        return 0;
    return rbuf ? cs.read(uint32_t(offset), rbuf, bytes) : cs.write(uint32_t(offset), wbuf, bytes);
}

}  // namespace

extern "C" {

int plat_pci_open(const char *path, int flags, mode_t mode)
{
    sim::PciConfigSpec spec;
    if (!find_sim(path, spec))
        return open(path, flags, mode);
    // A descriptor of its own, so that the caller can close it like any other.
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    sim_files.push_back({fd, spec});
    return fd;
}

ssize_t plat_pci_pread(int fd, void *buf, size_t bytes, off_t offset)
{
    SimFile *f = sim_file(fd);
    return f ? sim_access(*f, buf, nullptr, bytes, offset) : pread(fd, buf, bytes, offset);
}

ssize_t plat_pci_pwrite(int fd, const void *buf, size_t bytes, off_t offset)
{
    SimFile *f = sim_file(fd);
    return f ? sim_access(*f, nullptr, buf, bytes, offset) : pwrite(fd, buf, bytes, offset);
}

int plat_pci_close(int fd)
{
    // The entry goes before the descriptor is closed, because the system may hand out the same
    // number again and a leftover entry would send that file's access to the simulation.
    for (size_t i = 0; i < sim_files.size(); i++)
        if (sim_files[i].fd == fd) {
            sim_files.erase(sim_files.begin() + long(i));
            break;
        }
    return close(fd);
}

}  // extern "C"

// The simulated device: identity, a sparse cr-space per address space, and active units.
//
// Every front end (the driver stand-in, and later the remote server, the in-band test library
// and the test plug-ins) reaches a device through this one model. State lives in files under a
// state directory, and every access runs under the device's lock, so two processes that open the
// same device see one device. A space's file is mapped shared: a unit's many reads and
// writes of its own words inside one access cost no system call, and every process (and a
// descriptor's positioned reads and writes on the file) sees the same bytes.
#ifndef SIM_SIM_DEVICE_H
#define SIM_SIM_DEVICE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace sim
{

// Address spaces of the configuration-cycle window; plain cr-space is space 2.
constexpr uint32_t SPACE_CR = 2;
// Spaces outside the window's 0..15 that other paths of the device use.
constexpr uint32_t SPACE_VPD = 0x100;
constexpr uint32_t SPACE_IO = 0x101;  // I/O ports of an LPC device

struct Identity {
    uint16_t hw_id = 0;
    uint8_t revision = 0;
    uint32_t word() const { return hw_id | (uint32_t(revision) << 16); }
};

class Device;
class AccessFault;
enum class AccessKind;

// An active part of the device attached at an address range of one space (a mailbox, a
// register engine, a semaphore ...). The hooks run with the device lock held; the defaults
// read and write the plain store, so a unit overrides only what it reacts to. A hook returns
// false for a bus error.
class Unit
{
  public:
    virtual ~Unit() = default;
    virtual const char *name() const = 0;
    virtual bool read(Device &dev, uint32_t space, uint32_t addr, uint32_t &value);
    virtual bool write(Device &dev, uint32_t space, uint32_t addr, uint32_t value);
    // A block read of words the unit alone serves (host-order values, a short last word taking
    // its leading bytes); the default reads them one by one.
    virtual bool read_block(Device &dev, uint32_t space, uint32_t addr, void *buf, size_t bytes);
};

class Device
{
  public:
    // Opens (creating when needed) the device's state under state_dir/label. Check ok() after.
    Device(std::string label, Identity id, const std::string &state_dir);
    ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    bool ok() const { return lock_word_ != nullptr; }
    const std::string &label() const { return label_; }
    const std::string &dir() const { return dir_; }
    Identity identity() const { return id_; }

    // Word access as a front end sees it: under the lock, through the unit at the address if
    // any. Addresses are byte addresses of 32-bit words, values in host order.
    bool read(uint32_t space, uint32_t addr, uint32_t &value);
    bool write(uint32_t space, uint32_t addr, uint32_t value);
    // Block access: whole words of host-order values, a short last word taking its leading bytes.
    bool read_block(uint32_t space, uint32_t addr, void *buf, size_t bytes);
    bool write_block(uint32_t space, uint32_t addr, const void *buf, size_t bytes);

    // The plain store, bypassing units; for units, and for seeding state in tests. A unit reads
    // and writes its own words many times in one access: in place, where the mapping of the
    // space found last holds them.
    bool raw_read(uint32_t space, uint32_t addr, uint32_t &value)
    {
        if (uint8_t *at = mapped_word(space, addr)) {
            memcpy(&value, at, sizeof value);
            return true;
        }
        return raw_read_block(space, addr, &value, sizeof value);
    }
    bool raw_write(uint32_t space, uint32_t addr, uint32_t value)
    {
        if (uint8_t *at = mapped_word(space, addr)) {
            memcpy(at, &value, sizeof value);
            return true;
        }
        return raw_write_block(space, addr, &value, sizeof value);
    }
    // The same for a run of words (host-order values, as block access moves them), in one copy.
    bool raw_read_block(uint32_t space, uint32_t addr, void *buf, size_t bytes);
    bool raw_write_block(uint32_t space, uint32_t addr, const void *buf, size_t bytes);

    // Named blobs persisted beside the cr-space (a unit's own state, e.g. a configuration store).
    // Written whole through a temporary file and a rename. Missing blob: false, data emptied.
    bool load_blob(const std::string &name, std::string &data);
    bool save_blob(const std::string &name, const std::string &data);

    // Path of the file that holds a space's plain store (sparse, one host-order word per address).
    std::string space_path(uint32_t space) const;

    // The sweep's fault (sim_access_fault.h), counted by the accesses above and by the units'
    // commands; null for none. note_access: false when the access must fail.
    void set_access_fault(AccessFault *fault) { fault_ = fault; }
    bool note_access(AccessKind kind);

    // Attaches a unit over [base, base + size) of a space; later units win on overlap.
    void attach(uint32_t space, uint32_t base, uint32_t size, std::shared_ptr<Unit> unit);
    Unit *unit_at(uint32_t space, uint32_t addr) const;

    // The device lock, re-entrant within the process; taken by every access above. It is a word
    // of the device's lock file, mapped shared: 0 when free, else the pid of the process that
    // holds it. Taking a free lock costs no system call; the lock of a process that died holding
    // it (a killed run) is taken over, as a dead process's file lock went free.
    class Lock
    {
      public:
        explicit Lock(Device &dev);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        bool held() const { return held_; }

      private:
        Device &dev_;
        bool held_;
    };

  private:
    struct Mapping {
        uint32_t space, base, size;
        std::shared_ptr<Unit> unit;
    };
    // A space's plain store: its file, mapped over whole steps of its length.
    struct Store {
        uint32_t space;
        int fd;
        uint8_t *base;
        uint64_t size;
    };
    Store *store(uint32_t space);
    uint8_t *mapped_word(uint32_t space, uint32_t addr)
    {
        if (last_store_ >= stores_.size())
            return nullptr;
        Store &s = stores_[last_store_];
        return s.space == space && uint64_t(addr) + 4 <= s.size ? s.base + addr : nullptr;
    }
    // Maps the store up to `end` when its file reaches that far (or grows the file to it, for a
    // write); the bytes past the mapping are then never written and read as zero.
    bool reach(Store &s, uint64_t end, bool grow);
    // Which units serve the bytes of a range: none, one for all of them (`sole`), or several
    // (or one for some of them only).
    enum class Coverage { NONE, SOLE, MIXED };
    Coverage units_over(uint32_t space, uint32_t addr, size_t bytes, Unit *&sole) const;
    bool map_lock_word();
    bool lock();
    void unlock();
    // Counts an access a front end makes; the device's own nested accesses do not count.
    bool front_access();

    std::string label_;
    std::string dir_;
    Identity id_;
    int lock_fd_ = -1;
    uint32_t *lock_word_ = nullptr;
    int lock_depth_ = 0;
    std::vector<Store> stores_;
    size_t last_store_ = 0;  // the store found last
    std::vector<Mapping> units_;
    AccessFault *fault_ = nullptr;
    int access_depth_ = 0;
};

// Creates a directory for simulator state (mode 0700 when made) and checks that it is a real
// directory owned by this user; false with errno set otherwise.
bool make_private_dir(const std::string &path);

// A name that may become part of a state path: 1 to 64 letters, digits, '_' or '-'.
bool safe_name(const std::string &name);

// The state directory used when no configuration names one: /tmp/qtk-sim-<uid>.
std::string default_state_dir();

}  // namespace sim

#endif

/*
 * Checks how a device name is turned into an open handle: which kind it gets, what the open stores
 * in it, and which errno a refusal leaves. The tests run against a simulated driver whose calls
 * are recorded, so they can also see that refused opens close what they opened. A large part deals
 * with the lock file of the gateway node, whose folder is redirected to the test's own directory
 * for the length of a test. The last test leaves names aside and builds a handle around a caller's
 * callback.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "cables_dir.h"
#include "device_access/mdev_pci_direct.h"
#include "device_access/nkvt.h"
#include "sim_env.h"

namespace
{

using test_env::SimTest;

// Adds a gateway node, its lock folder and a cable directory to the simulated system.
class MopenTest : public SimTest
{
  protected:
    void SetUp() override
    {
        // A gateway node of this process's own name.
        gw = "qd3_pci_gw" + std::to_string(getpid());
        // The standard configuration is loaded with the extra node appended, so names of both
        // kinds open in the tests.
        load(test_env::standard_config(dir.file("state")) + "node " + gw + " device=misc\n");
        // The open parses these two files: region 0 ends at 0x1ff in the handle of the lpc node,
        // and bar_gw_offset becomes 0x100 in that of the gateway node.
        test_env::write_file(dir.file("qd3_lpc0"), "IO regions num: 1\nIO region 0: 100-1ff\n");
        test_env::write_file(dir.file(gw), "bar_gw_offset = 0x100\n");
        // The device-access lock folder of the test's own, removed with its folder.
        lock_dir = dir.file("locks");
        saved_lock_dir = mdev_lockfile_dir;
        // The global keeps a bare pointer into lock_dir, so the string must not change or go away
        // while it is set.
        mdev_lockfile_dir = lock_dir.c_str();
        lock_path = lock_dir + "/" + gw + "_mem";
    }
    void TearDown() override
    {
        // Put back before the fixture and its lock_dir are destroyed, or the global would be left
        // dangling for later tests.
        mdev_lockfile_dir = saved_lock_dir;
        SimTest::TearDown();
    }
    std::string gw, lock_dir, lock_path;
    const char *saved_lock_dir = nullptr;
    test_env::CablesDir cables_dir{dir.file("cables")};
    std::string cables = cables_dir.path();
};

// Every row of the name grammar, in the order the open applies them.
TEST_F(MopenTest, NameGrammarRowByRow)
{
    // With this entry present the name gets past the cable lookup and fails later with ENOENT;
    // qd0_pciconf0_cable has no entry and fails at the lookup with EINVAL.
    test_env::write_file(cables + "/qd0_pciconf0_cable_2_lx1", "");
    ASSERT_EQ(symlink("qd0_pciconf0", dir.file("pciconf0_fpga_i2c").c_str()), 0);
    const struct {
        std::string name;
        uint32_t kind;  // 0: the open fails with err
        int err;
        const char *dinfo_name;
    } cases[] = {
        {"pciconf-0000:03:00.0", MDEV_PCICONF, 0, "qd0_pciconf0"},
        {"pcicr-3:0.0", MDEV_PCI_MEM, 0, "qd0_pci_cr0"},
        {"03:00.0", MDEV_PCI_MEM, 0, "qd0_pci_cr0"},
        {"pci-0000:03:00.0", MDEV_PCI_MEM, 0, "qd0_pci_cr0"},
        {"03:00.1", MDEV_PCICONF, 0, "qd0_pciconf0.1"},
        {"pciconf-07:00.0", MDEV_PCICONF, 0, "qd1_pciconf0"},
        {"pcicr-07:00.0", 0, ENOENT, nullptr},  // the record has no cr node
        {"04:00.0", 0, ENOENT, nullptr},
        {"rdma-qvr5_0", 0, ENOENT, nullptr},
        {"qvr5_0", 0, ENOENT, nullptr},
        {"net-vmnic1", MDEV_PCI_MEM, 0, "qd0_pci_cr0"},
        {"net-vmnic2", MDEV_PCICONF, 0, "qd0_pciconf0.1"},
        {"net-vmnic9", 0, ENOENT, nullptr},
        {"qd0_pciconf0_gbox1", MDEV_PCICONF, 0, "qd0_pciconf0"},
        {"qd0_pciconf0_cable_2_lx1", 0, ENOENT, nullptr},        // node opened, then the plug-in is missing
        {"qd0_pciconf0_cable", 0, EINVAL, nullptr},              // no entry in the cable directory
        {"pciconf0:1", 0, EINVAL, nullptr},                      // remote, without a device part
        {"127.0.0.1:1,qd0_pciconf0", 0, ECONNREFUSED, nullptr},  // remote, no server there
        {"x:y_fpga", 0, ENOENT, nullptr},
        {"iblid-5", 0, ENOENT, nullptr},  // the MAD library finds no InfiniBand port here
        {"ibdr-0,1", 0, ENOENT, nullptr},
        {"lid-5", 0, ENOENT, nullptr},
        {"lid_noinit-5", 0, ENOENT, nullptr},
        {"qrvnsw-0", 0, ENOSYS, nullptr},
        {"qd3_livefish0", MDEV_LIVEFISH, 0, "qd3_livefish0"},
        {"qd0_pciconf0", MDEV_PCICONF, 0, "qd0_pciconf0"},
        {"qd0_pciconf0_fpga", MDEV_FPGA, 0, nullptr},
        {dir.file("pciconf0_fpga_i2c"), MDEV_FPGA_DRV, 0, nullptr},  // FPGA driver open
        {"qd0_pci_cr0", MDEV_PCI_MEM, 0, "qd0_pci_cr0"},
        {gw, MDEV_PCI_BAR_GW, 0, nullptr},
        {"Pqdusb0", MDEV_PCICONF, 0, "Pqdusb0"},
        {"qdusb0", 0, EINVAL, nullptr},
        {"qd3_lpc0", MDEV_LPC, 0, nullptr},
        {"qd3_mif0", MDEV_MIF, 0, nullptr},
        {"qd3_dev-i2c0", MDEV_DEV_I2C, 0, nullptr},
        {"qd3_ppc0", MDEV_PPC, 0, nullptr},
        {"qd9_unknown0", 0, ENOENT, nullptr},
        {"qd9_pciconf0", 0, ENOENT, nullptr},  // not in the device list
        // A node by its path in the driver's node folder; no other path names it.
        {"/dev/kvt/qd0_pciconf0", MDEV_PCICONF, 0, "/dev/kvt/qd0_pciconf0"},
        {"/dev/kvt/qd0_pci_cr0", MDEV_PCI_MEM, 0, "/dev/kvt/qd0_pci_cr0"},
        {"/dev/other/qd0_pciconf0", 0, ENOENT, nullptr},
        {"dev/kvt/qd0_pciconf0", 0, ENOENT, nullptr},
        {"/dev/kvt/qd0_pciconf0/", 0, ENOENT, nullptr},
        {"/dev/kvt/qd9_pciconf0", 0, ENOENT, nullptr},
        // The prefix the open puts before a USB dongle's name names no other node.
        {"NONE/qd0_pciconf0", 0, ENOENT, nullptr},
        {"NONE/qd0_pci_cr0", 0, ENOENT, nullptr},
        {"NONE//dev/kvt/qd0_pciconf0", 0, ENOENT, nullptr},
        {std::string(600, 'p'), 0, ENAMETOOLONG, nullptr},
    };
    // A row with kind 0 expects a null handle and its errno. The other rows check the kind, the
    // fields that are the same for local opens, and, where a name is given, the device record
    // attached to the handle.
    for (const auto &c : cases) {
        // Cleared for each row, so an errno left by the row before cannot pass for this one's.
        errno = 0;
        mfile *mf = mopen_ext(c.name.c_str(), I2C_ADDR_4_BYTES);
        if (!c.kind) {
            EXPECT_EQ(mf, nullptr) << c.name;
            EXPECT_EQ(errno, c.err) << c.name << ": " << strerror(errno);
            // Does work only when the row failed and a handle came back after all.
            mclose(mf);
            continue;
        }
        ASSERT_NE(mf, nullptr) << c.name << ": " << strerror(errno);
        EXPECT_EQ(mf->dev_type, c.kind) << c.name;
        EXPECT_EQ(mf->remote_socket, -1) << c.name;
        EXPECT_EQ(mf->local_device, 1u) << c.name;
        EXPECT_EQ(mf->driver_access, 1u) << c.name;
        EXPECT_EQ(mf->address_space, 2u) << c.name;
        if (c.dinfo_name) {
            ASSERT_NE(mf->dinfo, nullptr) << c.name;
            EXPECT_STREQ(mf->dinfo->name, c.dinfo_name) << c.name;
        }
        EXPECT_EQ(mclose(mf), 0) << c.name;
    }
}

// Opens one node of several kinds and checks the fields that the open fills for that kind, since
// later accesses choose their path by them.
TEST_F(MopenTest, WhatEachKindLeavesInTheHandle)
{
    mfile *conf = mopen("qd0_pciconf0");
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(conf->vsec_supported, 1u);
    EXPECT_EQ(conf->supported_spaces, 0x10du);
    EXPECT_EQ(conf->conf_fd, -1);
    EXPECT_EQ(conf->i2c_secondary, 0x48);
    ASSERT_NE(conf->dinfo, nullptr);
    EXPECT_EQ(conf->dinfo->device_id, 0x5040);
    ASSERT_NE(conf->dinfo->net_names, nullptr);
    EXPECT_STREQ(conf->dinfo->net_names[0], "vmnic1");
    EXPECT_EQ(mclose(conf), 0);

    mfile *mem = mopen("qd0_pci_cr0");
    ASSERT_NE(mem, nullptr);
    // The memory-mapped node is of kind MDEV_PCI_MEM, yet its handle also names the configuration
    // interface and holds a second descriptor, conf_fd, for it. The configuration handle above has
    // -1 there.
    EXPECT_EQ(mem->interface_kind, uint32_t(MDEV_PCICONF));
    EXPECT_GT(mem->conf_fd, 0);
    EXPECT_EQ(mem->wa_addr, 0u);  // not an adapter that needs the workaround
    EXPECT_EQ(mclose(mem), 0);

    mfile *old = mopen("qd2_pciconf0");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->vsec_supported, 0u);
    EXPECT_EQ(old->supported_spaces, 0u);
    EXPECT_EQ(mclose(old), 0);

    mfile *gate = mopen("Pqdusb0");
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->use_gateway, 1u);
    EXPECT_EQ(mclose(gate), 0);

    mfile *lpc = mopen("qd3_lpc0");
    ASSERT_NE(lpc, nullptr);
    ASSERT_EQ(lpc->io_region_count, 1);
    EXPECT_EQ(lpc->io_regions[0].end, 0x1ffu);
    EXPECT_EQ(mclose(lpc), 0);

    mfile *gbox = mopen("qd0_pciconf0_gbox1");
    ASSERT_NE(gbox, nullptr);
    // 'H' is 0x48, the same secondary address that a plain configuration handle gets by default.
    EXPECT_EQ(gbox->i2c_secondary, 'H');
    EXPECT_EQ(gbox->i2c_addr_width, uint32_t(I2C_ADDR_4_BYTES));
    EXPECT_STREQ(gbox->base_name, "qd0_pciconf0");
    EXPECT_EQ(mclose(gbox), 0);
}

TEST_F(MopenTest, UsbDongleNodeIsOpenedAndClosedBeforeTheRefusal)
{
    EXPECT_EQ(mopen("qdusb0"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    auto opens = calls_of(NKVT_CB_OPEN);
    // The list must not be empty before back is called on it.
    ASSERT_FALSE(opens.empty());
    EXPECT_STREQ(reinterpret_cast<const char *>(opens.back().params[0].data()), "NONE/qdusb0");
    // As many closes as opens means that the refused open left no node open.
    EXPECT_EQ(calls_of(NKVT_CB_OPEN).size(), calls_of(NKVT_CB_CLOSE).size());
}

TEST_F(MopenTest, MaskRefusesKindsAfterClosingThem)
{
    mfile *mf = mopen_ext("qd0_pciconf0_fpga", I2C_ADDR_4_BYTES);
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mf->dev_type, uint32_t(MDEV_FPGA));
    // The handle is an FPGA one but remembers the kind of the node below it. As the recorded open
    // shows, the suffix is cut off and the plain qd0_pciconf0 node is opened.
    EXPECT_EQ(mf->restore_type, uint32_t(MDEV_PCICONF));
    auto opens = calls_of(NKVT_CB_OPEN);
    EXPECT_STREQ(reinterpret_cast<const char *>(opens.back().params[0].data()), "qd0_pciconf0");
    EXPECT_EQ(mclose(mf), 0);

    // Forgets the calls of the successful open, so the counts below belong to the refused one
    // alone.
    plat_sim::clear_calls();
    // Plain mopen does not accept the FPGA kind, whereas mopen_ext above does. The refusal comes
    // after the node was opened, hence the check that it was closed again.
    EXPECT_EQ(mopen("qd0_pciconf0_fpga"), nullptr);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(calls_of(NKVT_CB_OPEN).size(), calls_of(NKVT_CB_CLOSE).size());

    // The mask names the kinds a caller accepts; the same node is refused under one mask and
    // opened under the other.
    EXPECT_EQ(mopen_type_mask("qd0_pciconf0", MDEV_PCI_MEM), nullptr);
    EXPECT_EQ(errno, EPERM);
    mf = mopen_type_mask("qd0_pciconf0", MDEV_PCICONF);
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mclose(mf), 0);
}

TEST_F(MopenTest, BarGatewayLockFileIsARegularFileOfOurOwn)
{
    mfile *mf = mopen(gw.c_str());
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mf->bar_gw_offset, 0x100);
    ASSERT_GT(mf->lock_fd, 0);
    struct stat st;
    // lstat looks at the entry itself, so a link at this path would not pass as a regular file.
    ASSERT_EQ(lstat(lock_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Without this flag a program started by exec would inherit the descriptor and could keep the
    // lock file open past the close here.
    EXPECT_EQ(fcntl(mf->lock_fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // Copied out, because mf may not be read after mclose.
    int lock_fd = mf->lock_fd;
    EXPECT_EQ(mclose(mf), 0);
    EXPECT_EQ(fcntl(lock_fd, F_GETFD), -1);  // released by the close

    // Anything but a regular file at the shared path is refused, a link is never followed.
    unlink(lock_path.c_str());
    ASSERT_EQ(symlink(dir.file("target").c_str(), lock_path.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mopen(gw.c_str()), nullptr);
    // ELOOP is what Linux gives when the last part of a path is a link and the open was told not
    // to follow it.
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "create_lock: Failed to create lockfile: " + lock_path +
                                                          "  errno " + std::to_string(ELOOP) + "\n");
    // The link's target was missing and must still be missing; a followed link would have created
    // it.
    EXPECT_NE(access(dir.file("target").c_str(), F_OK), 0);
    unlink(lock_path.c_str());
    // A pipe is no link, so it is refused on its file type, with EINVAL in place of ELOOP.
    ASSERT_EQ(mkfifo(lock_path.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mopen(gw.c_str()), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(errno, EINVAL);
}

// The lock folder's path is known to every user: a link planted there or a folder of another user
// is not used, and nothing is made where it points. A folder of root's is used whatever its mode,
// as other tools make it writable by all; a lock file in it must be root's own.
TEST_F(MopenTest, BarGatewayLockFolderMustBeRootsOwn)
{
    // Both this pointer and the one set below refer to the same path; the local strings are used
    // to build the expected messages.
    const char *saved = mdev_lockfile_dir;
    const std::string target = dir.file("elsewhere"), folder = dir.file("locks");
    const std::string lock = folder + "/" + gw + "_mem";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    mdev_lockfile_dir = folder.c_str();
    const struct {
        const char *what;
        void (*plant)(const std::string &folder, const std::string &target);
        bool used;
    } cases[] = {
        {"link",
         [](const std::string &f, const std::string &t) { ASSERT_EQ(symlink(t.c_str(), f.c_str()), 0); },
         false},
        {"another user's",
         [](const std::string &f, const std::string &) {
             ASSERT_EQ(mkdir(f.c_str(), 0755), 0);
             ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
         },
         false},
        {"root's, 0777",
         [](const std::string &f, const std::string &) {
             ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
             ASSERT_EQ(chmod(f.c_str(), 0777), 0);
         },
         true},
        {"root's, 1777",
         [](const std::string &f, const std::string &) {
             ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
             ASSERT_EQ(chmod(f.c_str(), 01777), 0);
         },
         true},
    };
    for (const auto &c : cases) {
        // Each case prepares the folder anew, so the clean-up at the end of the loop must leave
        // the path free.
        c.plant(folder, target);
        testing::internal::CaptureStderr();
        mfile *mf = mopen(gw.c_str());
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(mf != nullptr, c.used) << c.what;
        if (mf) {
            EXPECT_GE(mf->lock_fd, 0) << c.what;
            EXPECT_EQ(mclose(mf), 0) << c.what;
        }
        // The expected output is the whole text: empty when the folder is used, otherwise one
        // message naming the folder, without a line break.
        EXPECT_EQ(said, c.used ? "" : "create_lock: Failed to create lock file dir: " + folder) << c.what;
        // ls -A lists hidden entries as well, so the command succeeds only if nothing at all was
        // made in the link's target.
        EXPECT_EQ(system(("test -z \"$(ls -A '" + target + "')\"").c_str()), 0) << c.what;
        // The lock file goes first, as rmdir needs an empty folder. Of the next two calls one fits
        // the case and the other fails without effect: unlink removes the planted link and not its
        // target, rmdir removes a real folder.
        unlink(lock.c_str());
        unlink(folder.c_str());
        rmdir(folder.c_str());
    }
    // A folder the open makes itself is fit for use.
    mfile *mf = mopen(gw.c_str());
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mclose(mf), 0);
    struct stat st;
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    // The test process runs as root, so a file the open made belongs to user 0.
    EXPECT_EQ(st.st_uid, 0u);
    // A lock file another user made at the name is theirs, and the open does not use it.
    ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
    testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(mopen(gw.c_str()), nullptr);
    // The folder is root's and the entry a regular file, so the owner of the file alone causes
    // this refusal.
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "create_lock: Failed to create lockfile: " + lock + "  errno " + std::to_string(EPERM) + "\n");
    unlink(lock.c_str());
    rmdir(folder.c_str());
    // The global points into folder's storage, which ends with this function.
    mdev_lockfile_dir = saved;
}

// A lock opened as descriptor 0 (standard input closed) is a lock like any other: it is taken
// around each gateway access and released by the close.
TEST_F(MopenTest, ALockOnDescriptorZeroIsStillALock)
{
    // A first open sets up what every open shares, so the lock is the next descriptor taken.
    mfile *mf = mopen(gw.c_str());
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mclose(mf), 0);
    // Keeps standard input reachable under another number, so it can be put back at the end.
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    // A new descriptor takes the lowest free number. With 0 closed, the next one opened is 0,
    // which the check below shows to be the lock.
    close(0);
    mf = mopen(gw.c_str());
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mf->lock_fd, 0);
    EXPECT_EQ(mclose(mf), 0);
    // If the close treated 0 as no lock, the descriptor would still be open here.
    EXPECT_EQ(fcntl(0, F_GETFD), -1);  // released by the close
    // Restored before the next open, which would otherwise take descriptor 0 again.
    ASSERT_EQ(dup2(saved, 0), 0);
    close(saved);
    // Without a lock the handle says so with -1.
    mf = mopen("qd0_pciconf0");
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mf->lock_fd, -1);
    EXPECT_EQ(mclose(mf), 0);
}

// The value is read as hexadecimal with or without 0x, and only its low byte is kept: 1a5 gives
// 0xa5. Text that does not parse to its end, such as 5g, is reported and ignored as a whole, so
// the default 0x48 stays and not 5.
TEST_F(MopenTest, SecondaryAddressFromTheEnvironment)
{
    const struct {
        const char *value;
        uint8_t secondary;
        const char *err;
    } cases[] = {
        {"0x50", 0x50, ""},
        {"50", 0x50, ""},
        {"1a5", 0xa5, ""},
        {"5g", 0x48, "Failed to parse env var VDRA_I2C_SLV (5g). Ignoring\n"},
    };
    for (const auto &c : cases) {
        setenv("VDRA_I2C_SLV", c.value, 1);
        testing::internal::CaptureStderr();
        mfile *mf = mopen("qd0_pciconf0");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        ASSERT_NE(mf, nullptr);
        EXPECT_EQ(mf->i2c_secondary, c.secondary) << c.value;
        mclose(mf);
    }
    // Removed before the next open, since the variable would override the default that is checked
    // there.
    unsetenv("VDRA_I2C_SLV");
    mfile *mf = mopen_ext("qd0_pciconf0", I2C_ADDR_2_BYTES);
    ASSERT_NE(mf, nullptr);
    // The default depends on the address width: 0x5a with two-byte addresses, 0x48 with four.
    EXPECT_EQ(mf->i2c_secondary, 0x5a);
    EXPECT_EQ(mf->i2c_addr_width, uint32_t(I2C_ADDR_2_BYTES));
    mclose(mf);
}

TEST_F(MopenTest, NonRootCallerIsRefusedFirst)
{
    // The statement runs in a child process, so giving up root there does not touch the tests that
    // follow. Exit code 2 marks a failed setuid and 1 a wrong answer. The malformed name must also
    // give EACCES, which shows that the caller is checked before the name.
    EXPECT_EXIT(
        {
            if (setuid(65534) != 0)
                exit(2);
            errno = 0;
            bool refused = mopen("qd0_pciconf0") == nullptr && errno == EACCES;
            errno = 0;
            refused = refused && mopen("::::malformed") == nullptr && errno == EACCES;
            exit(refused ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(McreateCallbackDev, CarriesTheCallersObjects)
{
    int ctx = 0, data = 0, extra = 0;
    auto access = [](void *, int, unsigned int, void *, int) { return 0; };
    // Context, callback and the last argument are tried as null one at a time, and each alone
    // makes the call fail.
    EXPECT_EQ(mcreate_callback_dev(&ctx, access, &data, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(mcreate_callback_dev(nullptr, access, &data, &extra), nullptr);
    EXPECT_EQ(mcreate_callback_dev(&ctx, nullptr, &data, &extra), nullptr);
    mfile *mf = mcreate_callback_dev(&ctx, access, &data, &extra);
    ASSERT_NE(mf, nullptr);
    uint32_t type = 0, flags = 0;
    EXPECT_EQ(mget_dev_type(mf, &type), 0);
    EXPECT_EQ(type, uint32_t(MDEV_CALLBACK));
    EXPECT_EQ(mget_dev_flags(mf, &flags), 0);
    EXPECT_EQ(flags, 0x900u);
    // The handle keeps the caller's pointers as given, so the objects must live as long as the
    // handle uses them.
    EXPECT_EQ(mf->cb_context, &ctx);
    EXPECT_EQ(mf->cb_user_data, &data);
    uint32_t v;
    // A word read fails on this handle, although the callback itself would return 0.
    EXPECT_EQ(mread4(mf, 0, &v), -1);
    EXPECT_EQ(mclose(mf), 0);
}

}  // namespace

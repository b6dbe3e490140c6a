/*
 * Checks the layer that carries calls to the driver: how driver and platform failures reach the
 * caller, what an open sends, how the start-up hook makes and releases its handles, and how a lock
 * file is taken. A failure reported by the driver becomes an errno, while a failure of the
 * platform call itself is printed and leaves errno alone. The start-up hook has already run when a
 * test begins, so its failures are produced in child processes given their own simulator
 * configuration. The lock tests use a real file and a second process.
 */
#include "device_access/nkvt.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "sim_env.h"
#include "tests/support/forked_child.h"

namespace
{

using test_env::run_self;
using test_env::SimTest;

// Status 0 sets errno to 0 instead of leaving it, which the 12345 planted beforehand makes
// visible. Statuses above 10 have no mapping and leave errno as it was. Some share a code: 2 and 5
// give EBADF, 6 and 9 give ECANCELED.
TEST(NkvtStatus, MapsDriverStatusToErrno)
{
    const struct {
        uint32_t status;
        int err;
    } cases[] = {
        {0, 0},         {1, ENOENT}, {2, EBADF},  {3, EIO},       {4, ENOSYS},     {5, EBADF},
        {6, ECANCELED}, {7, EMFILE}, {8, ENOLCK}, {9, ECANCELED}, {10, ETIMEDOUT},
    };
    for (const auto &c : cases) {
        errno = 12345;
        nkvt_status_to_errno(c.status);
        EXPECT_EQ(errno, c.err) << "status " << c.status;
    }
    for (uint32_t status : {11u, 12u, 0xffffffffu}) {
        errno = 12345;
        nkvt_status_to_errno(status);
        EXPECT_EQ(errno, 12345) << "status " << status;
    }
}

class NkvtCall : public SimTest
{
  protected:
    int open_conf()
    {
        int fd = nkvt_open("qd0_pciconf0", 0);
        EXPECT_GE(fd, 0);
        return fd;
    }
};

TEST_F(NkvtCall, DriverStatusOfACallBecomesErrno)
{
    int fd = open_conf();
    for (uint32_t status = 1; status <= 10; status++) {
        plat_sim::fault_status("NKVTManagementInterface", NKVT_CB_READ4, status);
        nkvt_rw_block b = {0xf0014, 0};
        errno = 0;
        EXPECT_EQ(nkvt_ioctl(fd, NKVT_CB_READ4, &b), -1);
        // Holds what the ioctl left in errno, saved before nkvt_status_to_errno overwrites it. The
        // loop only shows that the two agree; the values themselves are pinned by
        // MapsDriverStatusToErrno.
        int expected = errno;
        nkvt_status_to_errno(status);
        EXPECT_EQ(expected, errno) << "status " << status;
    }
    // With no fault set for this call, the same read succeeds on the same descriptor, so the
    // earlier failures did not spoil it.
    nkvt_rw_block b = {0xf0014, 0};
    EXPECT_EQ(nkvt_ioctl(fd, NKVT_CB_READ4, &b), 0);
    EXPECT_EQ(b.value & 0xffff, 0x020du);
    EXPECT_EQ(nkvt_close(fd), 0);
}

TEST_F(NkvtCall, PlatformFailurePrintsAndLeavesErrno)
{
    // Each line is compared whole, including the function name and the number after it, so a
    // change to either in the printed text must be made here too.
    const struct {
        uint64_t id;
        const char *line;
    } cases[] = {
        {NKVT_CB_READ4, "failed vmk_MgmtUserCallbackInvoke [nkvt_ioctl:223], rc=0x2007\n"},
        {NKVT_CB_OPEN, "failed vmk_MgmtUserCallbackInvoke [nkvt_open:247], rc=0x2007\n"},
        {NKVT_CB_CLOSE, "failed vmk_MgmtUserCallbackInvoke [nkvt_close:269], rc=0x2007\n"},
    };
    int fd = open_conf();
    for (const auto &c : cases) {
        plat_sim::fault_rc("NKVTManagementInterface", c.id, PLAT_RC_FAILURE);
        nkvt_rw_block b = {0, 0};
        errno = 4242;
        testing::internal::CaptureStdout();
        int rc = c.id == NKVT_CB_READ4  ? nkvt_ioctl(fd, c.id, &b)
                 : c.id == NKVT_CB_OPEN ? nkvt_open("qd0_pciconf0", 0)
                                        : nkvt_close(fd);
        // Pushes out text still buffered in stdio, which the capture could otherwise miss.
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(errno, 4242);
    }
    // The faulted close above left the descriptor open, so this one still succeeds.
    EXPECT_EQ(nkvt_close(fd), 0);
}

TEST_F(NkvtCall, OpenSendsTheNameInAZeroedBlockWhateverTheFlags)
{
    int a = nkvt_open("qd0_pciconf0", 0x101002);
    int b = nkvt_open("qd0_pciconf0", 0x40);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    auto opens = calls_of(NKVT_CB_OPEN);
    ASSERT_EQ(opens.size(), 2u);
    // The two opens differ only in their flags, so equal blocks show that the flags are not in
    // what the driver receives. The 12 name bytes are followed by 20 zeros.
    EXPECT_EQ(opens[0].params[0], opens[1].params[0]);
    std::vector<uint8_t> want(32, 0);
    memcpy(want.data(), "qd0_pciconf0", 12);
    EXPECT_EQ(opens[0].params[0], want);
    EXPECT_EQ(nkvt_close(a), 0);
    EXPECT_EQ(nkvt_close(b), 0);
}

// The block must also hold the terminating zero, so 31 characters is the longest name accepted.
// Longer ones fail with ENAMETOOLONG before any driver call, which is why one open is counted for
// three attempts.
TEST_F(NkvtCall, NamesThatDoNotFitThe32ByteBlockAreRefused)
{
    std::string fits(31, 'x'), too_long(32, 'x');
    errno = 0;
    EXPECT_EQ(nkvt_open(fits.c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);  // reached the driver, which has no such node
    EXPECT_EQ(nkvt_open(too_long.c_str(), 0), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(nkvt_open((too_long + "yyyy").c_str(), 0), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(calls_of(NKVT_CB_OPEN).size(), 1u);
}

TEST_F(NkvtCall, CloseOfAnUnknownDescriptorIsEbadf)
{
    EXPECT_EQ(nkvt_close(99999), -1);
    EXPECT_EQ(errno, EBADF);
}

// The start-up hook runs before main, so its failures are seen from a child process.
TEST(NkvtStartup, RefusedDriverSignatureEndsTheProcess)
{
    test_env::TempDir dir;
    test_env::write_file(dir.file("sim.conf"), "refuse_sig NKVTManagementInterface rc=0x2001\n");
    // The filter matches no test, and the empty standard output shows that the process ended
    // before the test framework printed anything.
    auto res = run_self("NoSuchTest.*", {"NKVT_SIM_CONFIG=" + dir.file("sim.conf")});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err,
              "-E- Failed to initialize management interface (rc=0x2001), make sure that \"nkvt\" driver "
              "is loaded first\n");
    EXPECT_EQ(res.out, "");
}

// In the child (STARTUP_EXPECT set) the test checks the handles the start-up hook made.
TEST(NkvtStartup, NicSignatureFallsBackToTheSecondGeneration)
{
    const char *expect = getenv("STARTUP_EXPECT");
    if (expect) {
        EXPECT_EQ(plat_sim::live_handles("NKVTManagementInterface"), 1u);
        EXPECT_EQ(plat_sim::live_handles("nqvr4_en_mgmtIF"), 0u);
        EXPECT_EQ(plat_sim::live_handles("nqvr5_en_mgmtIF"), std::string(expect) == "nqvr5" ? 1u : 0u);
        EXPECT_EQ(nic_handle_valid, std::string(expect) == "nqvr5" ? 1 : 0);
        return;
    }
    const struct {
        const char *config;
        const char *expect;
    } cases[] = {
        {"refuse_sig nqvr4_en_mgmtIF\n", "nqvr5"},
        {"refuse_sig nqvr4_en_mgmtIF\nrefuse_sig nqvr5_en_mgmtIF\n", "none"},
    };
    for (const auto &c : cases) {
        test_env::TempDir dir;
        test_env::write_file(dir.file("sim.conf"), c.config);
        auto res =
            run_self("NkvtStartup.NicSignatureFallsBackToTheSecondGeneration",
                     {"NKVT_SIM_CONFIG=" + dir.file("sim.conf"), std::string("STARTUP_EXPECT=") + c.expect});
        EXPECT_EQ(res.status, 0) << c.config << res.out << res.err;
        EXPECT_EQ(res.err, "");
    }
}

// The hook counts its runs. The run before main plus two more make three, so two destructor calls
// leave one and the handles stay; the third releases them. All of this happens in the child of
// EXPECT_EXIT, so the handles of the test process itself survive for later tests. Exit code 3
// marks a failed check.
TEST(NkvtStartup, NestedRunsDestroyOnlyOnTheLastExit)
{
    ASSERT_EQ(plat_sim::live_handles("NKVTManagementInterface"), 1u);
    ASSERT_EQ(plat_sim::live_handles("nqvr4_en_mgmtIF"), 1u);
    EXPECT_EXIT(
        {
            nkvt_con();
            nkvt_con();
            nkvt_destructor();
            nkvt_destructor();
            bool kept = plat_sim::live_handles("NKVTManagementInterface") == 1 &&
                        plat_sim::live_handles("nqvr4_en_mgmtIF") == 1 && nic_handle_valid;
            nkvt_destructor();
            bool gone = plat_sim::live_handles("NKVTManagementInterface") == 0 &&
                        plat_sim::live_handles("nqvr4_en_mgmtIF") == 0 && !nic_handle_valid;
            nkvt_destructor();  // an exit run too many destroys nothing twice
            exit(kept && gone && plat_sim::live_handles("NKVTManagementInterface") == 0 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

// Gives each test its own empty lock file, opened once as fd. The locks belong to that open file,
// so closing fd in TearDown also drops a lock the test still holds.
class DriverFlock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        test_env::write_file(dir.file("lock"), "");
        fd = open(dir.file("lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { close(fd); }
    test_env::TempDir dir;
    int fd = -1;
};

TEST_F(DriverFlock, LocksAndUnlocksAFreeFile)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver_fd_flock(fd, LOCK_EX), 0);
    EXPECT_EQ(driver_fd_flock(fd, LOCK_UN), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(DriverFlock, GivesUpOnAFileHeldByAnotherProcess)
{
    std::string lock = dir.file("lock");
    // The child must open the file itself: a lock taken on the inherited fd would be shared with
    // the parent and would not conflict. It reports 'y' once it holds the lock, then waits, so the
    // parent's attempt is certain to meet a held lock.
    test_support::ForkedChild holder([&lock](const test_support::Turns &turns) {
        int own = open(lock.c_str(), O_RDWR);
        turns.tell(flock(own, LOCK_EX) == 0 ? 'y' : 'n');
        turns.await();
    });
    ASSERT_TRUE(holder.started());
    ASSERT_EQ(holder.await(), 'y');
    testing::internal::CaptureStdout();
    // LOCK_EX is passed without LOCK_NB, yet the call returns with EAGAIN instead of blocking
    // until the holder lets go.
    int rc = driver_fd_flock(fd, LOCK_EX);
    std::string out = testing::internal::GetCapturedStdout();
    // Lets the child finish and waits for its exit, which closes its descriptor and frees the lock
    // that is taken again below.
    holder.tell();
    holder.wait();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, "failed to perform lock operation. errno " + std::to_string(EAGAIN) + "\n");
    // Once the holder is gone the lock is free again.
    EXPECT_EQ(driver_fd_flock(fd, LOCK_EX), 0);
}

// A bad descriptor gives the same message as a held lock, with EBADF as its number, and the
// message is printed once.
TEST_F(DriverFlock, OtherErrorsFailAtOnce)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver_fd_flock(-1, LOCK_EX), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "failed to perform lock operation. errno " + std::to_string(EBADF) + "\n");
}

}  // namespace

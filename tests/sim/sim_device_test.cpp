#include "sim/sim_device.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_wa_flush.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "wire/dev_hw_ids.h"

namespace
{

using test_support::TempDir;

constexpr sim::Identity kId = {0x020d, 0x03};

class DeviceTest : public ::testing::Test
{
  protected:
    std::unique_ptr<sim::Device> make(const std::string &label = "dev0")
    {
        auto d = std::make_unique<sim::Device>(label, kId, dir.path() + "/state");
        EXPECT_TRUE(d->ok());
        return d;
    }
    TempDir dir;
};

TEST_F(DeviceTest, SparseStorePerSpace)
{
    auto dev = make();
    uint32_t v = 1;
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0x123450, v));
    EXPECT_EQ(v, 0u);  // never written
    ASSERT_TRUE(dev->read(sim::SPACE_CR, HW_ID_ADDR, v));
    EXPECT_EQ(v, 0x0003020du);
    ASSERT_TRUE(dev->write(sim::SPACE_CR, 0x10, 0xaabbccdd));
    ASSERT_TRUE(dev->write(3, 0x10, 0x11111111));
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0x10, v));
    EXPECT_EQ(v, 0xaabbccddu);
    ASSERT_TRUE(dev->read(3, 0x10, v));
    EXPECT_EQ(v, 0x11111111u);
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0xfffffffc, v));  // the top of a 32-bit space
}

TEST_F(DeviceTest, BlocksKeepTheBytesAShortWordDoesNotCover)
{
    auto dev = make();
    ASSERT_TRUE(dev->write(sim::SPACE_CR, 0x104, 0x44332211));
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(dev->write_block(sim::SPACE_CR, 0x100, data, 6));
    uint32_t v;
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0x104, v));
    EXPECT_EQ(v, 0x44330605u);
    uint8_t back[7] = {};
    ASSERT_TRUE(dev->read_block(sim::SPACE_CR, 0x100, back, 7));
    EXPECT_EQ(back[5], 6);
    EXPECT_EQ(back[6], 0x33);
}

TEST_F(DeviceTest, StateOutlivesTheObjectAndTheIdentityIsRestored)
{
    {
        auto dev = make();
        ASSERT_TRUE(dev->write(sim::SPACE_CR, 0x20, 7));
        ASSERT_TRUE(dev->write(sim::SPACE_CR, HW_ID_ADDR, 0));
        ASSERT_TRUE(dev->save_blob("nv_store", std::string("a\0b", 3)));
    }
    auto dev = make();
    uint32_t v;
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0x20, v));
    EXPECT_EQ(v, 7u);
    ASSERT_TRUE(dev->read(sim::SPACE_CR, HW_ID_ADDR, v));
    EXPECT_EQ(v, kId.word());
    std::string blob;
    ASSERT_TRUE(dev->load_blob("nv_store", blob));
    EXPECT_EQ(blob, std::string("a\0b", 3));
    EXPECT_FALSE(dev->load_blob("missing", blob));
    EXPECT_EQ(blob, "");
    for (const char *bad : {"", "../x", "a/b", "a.b"})
        EXPECT_FALSE(dev->save_blob(bad, "x")) << bad;
    auto other = make("dev1");
    ASSERT_TRUE(other->read(sim::SPACE_CR, 0x20, v));
    EXPECT_EQ(v, 0u);  // another device, another store
}

// Two processes that increment one word under the device lock lose no update.
TEST_F(DeviceTest, TwoProcessesSeeOneDevice)
{
    auto dev = make();
    ASSERT_TRUE(dev->write(sim::SPACE_CR, 0x40, 0));
    auto bump = [](sim::Device &d, int times) {
        for (int i = 0; i < times; i++) {
            sim::Device::Lock guard(d);
            uint32_t v;
            if (!guard.held() || !d.read(sim::SPACE_CR, 0x40, v) || !d.write(sim::SPACE_CR, 0x40, v + 1))
                return false;
        }
        return true;
    };
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sim::Device own("dev0", kId, dir.path() + "/state");
        _exit(own.ok() && bump(own, 300) ? 0 : 1);
    }
    EXPECT_TRUE(bump(*dev, 300));
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    uint32_t v;
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0x40, v));
    EXPECT_EQ(v, 600u);
}

// A process that dies holding the lock (a killed run) does not keep the device: the next access
// takes the lock over, before and after the dead process is reaped; so does a lock file whose
// word names no process.
TEST_F(DeviceTest, TheLockOfADeadHolderIsTakenOver)
{
    auto dev = make();
    for (bool reap_first : {false, true}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sim::Device own("dev0", kId, dir.path() + "/state");
            sim::Device::Lock guard(own);
            if (guard.held())
                raise(SIGKILL);
            _exit(1);
        }
        int st = 0;
        if (reap_first) {
            ASSERT_EQ(waitpid(pid, &st, 0), pid);
        } else {
            // Dead but not reaped: a zombie.
            siginfo_t info = {};
            ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
        }
        EXPECT_TRUE(dev->write(sim::SPACE_CR, 0x44, 9)) << "reaped first: " << reap_first;
        if (!reap_first) {
            ASSERT_EQ(waitpid(pid, &st, 0), pid);
        }
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
    }
    int fd = open((dir.path() + "/state/dev0/lock").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint32_t no_process = 0x7ffffffe;
    ASSERT_EQ(pwrite(fd, &no_process, sizeof no_process, 0), ssize_t(sizeof no_process));
    close(fd);
    uint32_t v = 0;
    EXPECT_TRUE(dev->read(sim::SPACE_CR, 0x44, v));
    EXPECT_EQ(v, 9u);
}

// A node's positioned writes on the store file and another process's writes reach a device
// that has the store mapped, also past the end it mapped.
TEST_F(DeviceTest, TheMappedStoreSeesWritesToItsFile)
{
    auto dev = make();
    uint32_t v = 0;
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0x50, v));
    int fd = open(dev->space_path(sim::SPACE_CR).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint32_t near = 0x1234, far = 0x5678;
    ASSERT_EQ(pwrite(fd, &near, 4, 0x50), 4);
    ASSERT_EQ(pwrite(fd, &far, 4, 0x3000000), 4);
    close(fd);
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0x50, v));
    EXPECT_EQ(v, near);
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0x3000000, v));
    EXPECT_EQ(v, far);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sim::Device own("dev0", kId, dir.path() + "/state");
        _exit(own.ok() && own.write(sim::SPACE_CR, 0x5000000, 77) ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0x5000000, v));
    EXPECT_EQ(v, 77u);
}

struct RecordingUnit : sim::Unit {
    explicit RecordingUnit(uint32_t answer) : answer(answer) {}
    const char *name() const override { return "recording"; }
    bool read(sim::Device &, uint32_t, uint32_t addr, uint32_t &value) override
    {
        last_read = addr;
        value = answer;
        return answer != 0xdead;
    }
    bool write(sim::Device &dev, uint32_t space, uint32_t addr, uint32_t value) override
    {
        writes.push_back({addr, value});
        return Unit::write(dev, space, addr, value);
    }
    bool read_block(sim::Device &dev, uint32_t space, uint32_t addr, void *buf, size_t bytes) override
    {
        blocks++;
        return Unit::read_block(dev, space, addr, buf, bytes);
    }
    uint32_t answer;
    uint32_t last_read = 0;
    int blocks = 0;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
};

TEST_F(DeviceTest, UnitsAnswerForTheirRange)
{
    auto dev = make();
    auto unit = std::make_shared<RecordingUnit>(0x55);
    auto inner = std::make_shared<RecordingUnit>(0x66);
    dev->attach(sim::SPACE_CR, 0x1000, 0x100, unit);
    dev->attach(sim::SPACE_CR, 0x1010, 4, inner);
    uint32_t v;
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0x1004, v));
    EXPECT_EQ(v, 0x55u);
    EXPECT_EQ(unit->last_read, 0x1004u);
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0x1010, v));
    EXPECT_EQ(v, 0x66u);  // the later unit wins
    ASSERT_TRUE(dev->read(3, 0x1004, v));
    EXPECT_EQ(v, 0u);  // another space
    ASSERT_TRUE(dev->read(sim::SPACE_CR, 0x1100, v));
    EXPECT_EQ(v, 0u);  // past the range
    // Writes the unit does not override reach the store.
    ASSERT_TRUE(dev->write(sim::SPACE_CR, 0x1008, 9));
    ASSERT_TRUE(dev->raw_read(sim::SPACE_CR, 0x1008, v));
    EXPECT_EQ(v, 9u);
    unit->answer = 0xdead;
    EXPECT_FALSE(dev->read(sim::SPACE_CR, 0x1000, v));
    uint8_t buf[8];
    EXPECT_FALSE(dev->read_block(sim::SPACE_CR, 0xffc, buf, 8));
    EXPECT_EQ(dev->unit_at(sim::SPACE_CR, 0x1010), inner.get());
}

// A block that one unit serves whole comes to it as one block; one that reaches past it, or over
// a later unit, goes word by word to whoever serves each word. A word written as a block is the
// unit's write.
TEST_F(DeviceTest, BlocksGoToTheUnitsThatServeThem)
{
    auto dev = make();
    auto unit = std::make_shared<RecordingUnit>(0x55);
    auto inner = std::make_shared<RecordingUnit>(0x66);
    dev->attach(sim::SPACE_CR, 0x1000, 0x20, unit);
    dev->attach(sim::SPACE_CR, 0x1010, 4, inner);
    ASSERT_TRUE(dev->raw_write(sim::SPACE_CR, 0xffc, 0x11));
    ASSERT_TRUE(dev->raw_write(sim::SPACE_CR, 0x1020, 0x22));
    const struct {
        uint32_t addr;
        std::vector<uint32_t> words;
        int unit_blocks, inner_blocks;
    } cases[] = {
        {0x1000, {0x55, 0x55, 0x55, 0x55}, 1, 0},  // the unit's alone
        {0x1014, {0x55, 0x55, 0x55}, 1, 0},        // its last words
        {0x1010, {0x66}, 0, 1},                    // the later unit's alone
        {0x1008, {0x55, 0x55, 0x66, 0x55}, 0, 0},  // over the later unit
        {0xffc, {0x11, 0x55}, 0, 0},               // from the store into the unit
        {0x101c, {0x55, 0x22}, 0, 0},              // from the unit into the store
    };
    for (const auto &c : cases) {
        unit->blocks = inner->blocks = 0;
        std::vector<uint32_t> got(c.words.size());
        ASSERT_TRUE(dev->read_block(sim::SPACE_CR, c.addr, got.data(), 4 * got.size())) << std::hex << c.addr;
        EXPECT_EQ(got, c.words) << std::hex << c.addr;
        EXPECT_EQ(unit->blocks, c.unit_blocks) << std::hex << c.addr;
        EXPECT_EQ(inner->blocks, c.inner_blocks) << std::hex << c.addr;
    }
    const uint32_t word = 0x77, pair[2] = {0x88, 0x99};
    ASSERT_TRUE(dev->write_block(sim::SPACE_CR, 0x1004, &word, 4));
    ASSERT_TRUE(dev->write_block(sim::SPACE_CR, 0x101c, pair, 8));
    using Writes = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(unit->writes, (Writes{{0x1004, 0x77}, {0x101c, 0x88}}));
    uint32_t v = 0;
    ASSERT_TRUE(dev->raw_read(sim::SPACE_CR, 0x1020, v));
    EXPECT_EQ(v, 0x99u);
}

TEST_F(DeviceTest, WriteFlushWordStaysBusyAfterEachWrite)
{
    auto dev = make();
    uint32_t addr = sim::WaFlushUnit::address(2);
    EXPECT_EQ(addr, 0xf038cu);
    dev->attach(sim::SPACE_CR, addr, 4, std::make_shared<sim::WaFlushUnit>(2));
    ASSERT_TRUE(dev->write(sim::SPACE_CR, addr, 0));
    uint32_t seen[4];
    for (uint32_t &s : seen)
        ASSERT_TRUE(dev->read(sim::SPACE_CR, addr, s));
    EXPECT_EQ(seen[0], 1u);
    EXPECT_EQ(seen[1], 1u);
    EXPECT_EQ(seen[2], 0u);
    EXPECT_EQ(seen[3], 0u);
}

TEST_F(DeviceTest, StateDirectoryMustBeOurOwnDirectory)
{
    std::string link = dir.path() + "/link";
    ASSERT_EQ(symlink("/tmp", link.c_str()), 0);
    EXPECT_FALSE(sim::make_private_dir(link));
    sim::Device through_link("dev0", kId, link);
    EXPECT_FALSE(through_link.ok());
    uint32_t v;
    EXPECT_FALSE(through_link.read(sim::SPACE_CR, 0, v));
    ASSERT_TRUE(sim::make_private_dir(dir.path() + "/fresh"));
    struct stat st;
    ASSERT_EQ(stat((dir.path() + "/fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Under a file size limit (a full disk) the state cannot grow: a device whose state cannot be
// made does not open, a write past what fits fails as a bus error while the rest of the device
// works, a blob that does not fit leaves the one before it whole, and each file is named once on
// standard error with the reason. The device's own lock is let go, so a later open takes it.
TEST_F(DeviceTest, StateThatCannotBeWrittenFailsTheAccessAndKeepsWhatWasThere)
{
    const std::string state = dir.path() + "/state", err = dir.path() + "/stderr";
    const struct {
        const char *what;
        long long limit;
        const char *line;  // the first line on standard error, after the state folder
    } cases[] = {
        {"a fresh state in 10 KiB", 10 * 1024, "/dev0/space-2.bin: File too large"},
        {"a fresh state in 2 MiB", 2 << 20, "/dev0/space-2.bin: File too large"},
        {"the lock file in 1 KiB", 1024, "/dev0/lock: File too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // SIGXFSZ ignored, as the programs do: the write fails with EFBIG.
            signal(SIGXFSZ, SIG_IGN);
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            struct rlimit limit = {rlim_t(c.limit), rlim_t(c.limit)};
            if (fd < 0 || dup2(fd, 2) < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(10);
            sim::Device dev("dev0", kId, state);
            if (c.limit < (1 << 20))
                _exit(dev.ok() ? 11 : 0);
            uint32_t v = 0;
            std::string blob;
            // Within the first step of the store the device works; past the limit it fails.
            if (!dev.ok() || !dev.write(sim::SPACE_CR, 0x100, 0x5a5a5a5a) ||
                !dev.read(sim::SPACE_CR, 0x100, v) || v != 0x5a5a5a5a)
                _exit(12);
            if (dev.write(sim::SPACE_CR, 0x300000, 1) || dev.write(sim::SPACE_CR, 0x300004, 1))
                _exit(13);
            if (!dev.save_blob("store", "kept") || dev.save_blob("store", std::string(3 << 20, 'x')) ||
                !dev.load_blob("store", blob) || blob != "kept")
                _exit(14);
            _exit(dev.read(sim::SPACE_CR, 0x300000, v) && v == 0 ? 0 : 15);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string said = test_support::read_file(err);
        const std::string first = "-E- Failed to write the simulated device's state " + state + c.line + "\n";
        EXPECT_EQ(said.compare(0, first.size(), first), 0) << said;
        if (c.limit == (2 << 20)) {
            EXPECT_EQ(said, first + "-E- Failed to write the simulated device's state " + state +
                                "/dev0/store.blob.tmp: File too large\n");
        } else {
            EXPECT_EQ(said, first);
        }
        // What the limited run left opens whole without the limit.
        auto dev = make();
        uint32_t v = 0;
        EXPECT_TRUE(dev->read(sim::SPACE_CR, HW_ID_ADDR, v));
        EXPECT_EQ(v, kId.word());
        EXPECT_EQ(test_support::names_in(state + "/dev0").count("store.blob.tmp"), 0u);
        dev.reset();
        ASSERT_EQ(system(("rm -rf '" + state + "'").c_str()), 0);
    }
}

// Under CTest every entry of the tests' default environment arrives, the state folder included.
TEST(DefaultStateDir, CtestGivesTestsAStateFolderOfTheBuild)
{
    if (!getenv("QTK_SOURCE_DIR"))
        GTEST_SKIP() << "not run by CTest";
    const char *binary = getenv("QTK_BINARY_DIR");
    const char *state = getenv("NKVT_SIM_STATE_DIR");
    ASSERT_NE(binary, nullptr);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(std::string(state), std::string(binary) + "/sim-state-of-tests");
}

// The tests themselves run with NKVT_SIM_STATE_DIR set, so each case sets or clears it and the
// test puts back what it found.
TEST(DefaultStateDir, FollowsAnAbsoluteNameInTheEnvironment)
{
    const char *inherited = getenv("NKVT_SIM_STATE_DIR");
    const std::string saved = inherited ? inherited : "";
    const std::string fallback = "/tmp/qtk-sim-" + std::to_string(geteuid());
    const struct {
        const char *value;  // nullptr: unset
        std::string expected;
    } cases[] = {
        {.value = nullptr, .expected = fallback},
        {.value = "/var/tmp/elsewhere", .expected = "/var/tmp/elsewhere"},
        {.value = "relative/dir", .expected = fallback},
        {.value = "", .expected = fallback},
    };
    for (const auto &c : cases) {
        if (c.value)
            setenv("NKVT_SIM_STATE_DIR", c.value, 1);
        else
            unsetenv("NKVT_SIM_STATE_DIR");
        EXPECT_EQ(sim::default_state_dir(), c.expected) << (c.value ? c.value : "(unset)");
    }
    if (inherited)
        setenv("NKVT_SIM_STATE_DIR", saved.c_str(), 1);
    else
        unsetenv("NKVT_SIM_STATE_DIR");
}

}  // namespace

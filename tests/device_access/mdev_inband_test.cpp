#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "device_access/mib_inband.h"
#include "device_access/mib_semaphore.h"
#include "device_access/mreg_access.h"
#include "fake_ibmad.h"
#include "fw_env.h"
#include "inband_fabric.h"
#include "sim/sim_config.h"

namespace
{

using fw_env::Handle;

using test_env::Capture;

using inband_fabric::Fabric;

// The parts depend on each other in the order Fabric, fabric_ops, library: the operations are
// built from *fab, and the library is given the address of fabric_ops. A test that replaces fab
// must therefore rebuild fabric_ops before the next MAD, and must close its handles before it
// switches libraries.
class InbandTest : public fw_env::FwTest
{
  protected:
    void SetUp() override
    {
        FwTest::SetUp();
        fab.reset(new Fabric(device("h5")));  // the fifth-generation adapter
        fabric_ops = inband_fabric::operations(*fab);
        use_library(FAKE_IBMAD);
    }
    void TearDown() override
    {
        // use_library overwrote these global names. The tests outside this fixture look for the
        // library under its usual name, so the defaults have to come back.
        mib_ibmad_names[0] = "libibmad.so.5";
        mib_ibmad_names[1] = "libibmad.so.12";
        for (const char *v : {"VDRA_SWRESET_TIMER", "VDRA_IB_SL", "VDRA_IB_VKEY", "VDRA_IB_RETRIES"})
            unsetenv(v);
        if (lib_)
            dlclose(lib_);
        FwTest::TearDown();
    }
    // Loads one of our libraries (the open loads the same one) and gives it the fabric.
    void use_library(const char *path)
    {
        // A second call swaps libraries. Pointers taken from the old one, such as record, end with
        // it and are fetched again below.
        if (lib_)
            dlclose(lib_);
        // dlopen of a path that is already loaded returns the same instance, so the fabric set
        // here is the one that the library's own open finds. Holding lib_ also keeps that state
        // alive between two handles of a test.
        lib_ = dlopen(path, RTLD_NOW);
        ASSERT_NE(lib_, nullptr) << dlerror();
        auto set = reinterpret_cast<fake_ibmad_set_fabric_fn>(dlsym(lib_, "fake_ibmad_set_fabric"));
        record = reinterpret_cast<fake_ibmad_port_fn>(dlsym(lib_, "fake_ibmad_port"))();
        set(&fabric_ops);
        // The second name is cleared so that an installed libibmad cannot step in if this path
        // fails to load.
        mib_ibmad_names[0] = path;
        mib_ibmad_names[1] = nullptr;
    }
    Handle open_ib(const char *name)
    {
        // A failed open is reported here but still returned as an empty handle; callers that go on
        // to use it assert first.
        Handle h(mopen(name));
        EXPECT_NE(h, nullptr) << name << ": " << strerror(errno);
        return h;
    }
    // Modifiers of the cr-space MADs the port saw.
    std::vector<unsigned> cr_mods()
    {
        std::vector<unsigned> out;
        // The SMP form has attribute 0xff50 and the GMP form 0x50. The port logs other MADs too,
        // and 0x50 counts only with the gmp flag set.
        for (auto &m : fab->port.log)
            if (m.attr == 0xff50 || (m.gmp && m.attr == 0x50))
                out.push_back(m.mod);
        return out;
    }
    std::unique_ptr<Fabric> fab;
    // AccessFaultLeavesTheMadUnanswered assigns this in place without handing it to the library
    // again, which counts on the library reading through the address it was given.
    fake_ibmad_fabric fabric_ops{};
    fake_ibmad_port_record *record = nullptr;

  private:
    void *lib_ = nullptr;
};

TEST_F(InbandTest, NameForms)
{
    // The prefix picks the route and the chunk size. "ibdr-" is a directed route whose dots become
    // commas, so 0.1.5 resolves as "0,1,5"; "iblid-" and "lid-" both go to a LID, with chunks of
    // 56 and 224 bytes. Without a port the number is 0, and 0x2 shows that hexadecimal is taken.
    const struct {
        const char *name;
        const char *dest;
        int dest_type;
        const char *ca;  // null: the library's default
        int port;
        int chunk;
        bool gmp_fails;
    } cases[] = {
        {"ibdr-0.1.5,dev0,1", "0,1,5", 1, "dev0", 1, 56, false},
        {"iblid-9", "9", 0, nullptr, 0, 56, false},
        {"lid-7", "7", 0, nullptr, 0, 224, false},
        {"lid_noinit-7,qvr5_0", "7", 0, "qvr5_0", 0, 224, false},
        {"lid-7,dev0,0x2", "7", 0, "dev0", 2, 224, false},
        {"lid-7", "7", 0, nullptr, 0, 56, true},  // the GMP probe fails and NodeInfo names a new device
    };
    for (const auto &c : cases) {
        // Set before the open, because the probe that settles the chunk size runs there: the same
        // name "lid-7" gives 224 with an answer and 56 without one.
        fab->port.gmp_fails = c.gmp_fails;
        Handle h = open_ib(c.name);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->dev_type, uint32_t(MDEV_INBAND));
        EXPECT_EQ(fab->resolved, c.dest) << c.name;
        EXPECT_EQ(fab->dest_type, c.dest_type) << c.name;
        EXPECT_EQ(record->has_ca, c.ca != nullptr) << c.name;
        if (c.ca) {
            EXPECT_STREQ(record->ca, c.ca) << c.name;
        }
        EXPECT_EQ(record->port, c.port) << c.name;
        EXPECT_EQ(record->class_count, 4);
        EXPECT_EQ(record->retries, 3);
        EXPECT_EQ(record->timeout, 1000);
        EXPECT_EQ(mget_block_chunk_size(h.get()), c.chunk) << c.name;
        // Closing inside the loop lets record show that this handle's port was released before the
        // next case opens its own.
        h.reset();
        EXPECT_EQ(record->opened, 0) << c.name;
    }
    fab->port.gmp_fails = true;
    fab->port.device_id = 0x6340;  // an older device goes by GMP whatever SMP says
    Handle old = open_ib("lid-7");
    EXPECT_EQ(mget_block_chunk_size(old.get()), 224);
}

TEST_F(InbandTest, BadNamesAndResolution)
{
    // An empty port after a trailing comma is an error, not a default; leaving out the comma as
    // well, as in "lid_noinit-7,qvr5_0" above, gives port 0.
    const struct {
        const char *name;
        const char *message;
    } cases[] = {
        {"lid-7,dev0,1x", "-E- ibvsmad : Bad port number format (1x)\n"},
        {"lid-7,dev0,", "-E- ibvsmad : Bad port number format ()\n"},
    };
    for (const auto &c : cases) {
        Capture out(1);
        errno = 0;
        EXPECT_EQ(mopen(c.name), nullptr);
        EXPECT_EQ(errno, EINVAL) << c.name;
        EXPECT_EQ(out.text(), c.message);
    }
    fab->resolve_fails = true;
    Capture out(1);
    EXPECT_EQ(mopen("lid-8"), nullptr);
    EXPECT_EQ(out.text(), "-E- ibvsmad : can't resolve destination port 8\n");
    // The failed opens must not leave a port open behind them.
    EXPECT_EQ(record->opened, 0);
}

// Blocks go in chunks of 14 dwords by SMP and 56 by GMP, one MAD each; the modifier carries the
// address and the count.
TEST_F(InbandTest, BlockSizesAndContents)
{
    sim::Device &dev = device("h5");
    // Each dword holds its own index, so a chunk that lands in the wrong place shows: dword 31
    // must read 0xa000001f.
    for (uint32_t i = 0; i < 80; i++)
        dev.raw_write(sim::SPACE_CR, 0x10000 + 4 * i, 0xa0000000 + i);
    const struct {
        const char *name;
        // A modifier holds address bits 16 to 23 in its top byte, then the dword count, then the
        // low 16 address bits. The third SMP chunk starts at 0x10000 + 2 * 56 = 0x10070 and has 4
        // dwords left, which makes 0x01040070.
        std::vector<unsigned> mods;
    } cases[] = {
        {"iblid-3", {0x010e0000, 0x010e0038, 0x01040070}},  // 14 + 14 + 4 dwords
        {"lid-3", {0x01200000}},                            // 32 dwords in one GMP
    };
    for (const auto &c : cases) {
        Handle h = open_ib(c.name);
        ASSERT_NE(h, nullptr);
        // Drops what the open sent, so that the log holds this read's MADs.
        fab->port.log.clear();
        uint32_t buf[32] = {};
        EXPECT_EQ(mread4_block(h.get(), 0x10000, buf, 128), 128) << c.name;
        EXPECT_EQ(cr_mods(), c.mods) << c.name;
        EXPECT_EQ(buf[0], 0xa0000000u);
        EXPECT_EQ(buf[31], 0xa000001fu);
        // Dword 5 lies at 0x10000 + 5 * 4 = 0x10014, the address read back singly below. The old
        // value is then restored, because both names work on the same device memory.
        buf[5] = 0x12345678;
        EXPECT_EQ(mwrite4_block(h.get(), 0x10000, buf, 128), 128);
        uint32_t v = 0;
        EXPECT_EQ(mread4(h.get(), 0x10014, &v), 4);
        EXPECT_EQ(v, 0x12345678u);
        EXPECT_EQ(mwrite4(h.get(), 0x10014, 0xa0000005), 4);

        // The chunk the back-end refuses is the block's first: none done.
        Capture out(1);
        EXPECT_EQ(mread4_block(h.get(), 0x10000, buf, 6), 0);
        EXPECT_EQ(out.text(), "-E- ibvsmad : Size must be 4 aligned, got 6\n");
    }
    Handle h = open_ib("iblid-3");
    // Set after the open, so that the word access is what fails. A single word reports -1, whereas
    // a block reports the bytes done so far, which may be 0.
    fab->port.smp_fails = true;
    uint32_t v;
    Capture out(1);
    errno = 0;
    EXPECT_EQ(mread4(h.get(), 0, &v), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(out.text(), "-E- ibvsmad : cr access read to Lid 3 failed\n");
}

// A block goes in chunks of the handle's MAD size; one that fails ends it with the bytes of the
// chunks before it.
TEST_F(InbandTest, BlockCountsTheChunksBeforeAFailingOne)
{
    const struct {
        const char *name;
        int chunk;
    } kinds[] = {{"lid-3", 224}, {"iblid-3", 56}};
    // With lost = 1 the first MAD is answered and the second is not, so a two-chunk transfer
    // returns one chunk: 224 bytes for "lid-3", 56 for "iblid-3".
    const struct {
        int lost;  // cr-space MAD that goes unanswered, from 0 (-1: none)
        int chunks_done;
    } cases[] = {{-1, 2}, {0, 0}, {1, 1}};
    for (const auto &k : kinds) {
        Handle h = open_ib(k.name);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(mget_block_chunk_size(h.get()), k.chunk);
        for (const auto &c : cases) {
            std::vector<uint8_t> buf(size_t(2 * k.chunk));
            Capture out(1);
            fab->cr_mads_before_loss = c.lost;
            EXPECT_EQ(mread4_block(h.get(), 0x10000, buf.data(), 2 * k.chunk), c.chunks_done * k.chunk)
                << k.name << " read, losing " << c.lost;
            // The read has used up the countdown, so it is armed again for the write.
            fab->cr_mads_before_loss = c.lost;
            EXPECT_EQ(mwrite4_block(h.get(), 0x10000, buf.data(), 2 * k.chunk), c.chunks_done * k.chunk)
                << k.name << " write, losing " << c.lost;
            fab->cr_mads_before_loss = -1;
        }
    }
}

// Registers up to 44 bytes go by the SMP frame; larger ones by GMP chunks of 220 bytes, only
// for reads of LID handles whose device offers it.
TEST_F(InbandTest, RegisterAccessWithinAndBeyondEachSize)
{
    const uint16_t reg = 0x9042;
    std::vector<uint8_t> image(440);
    // The step of 7 makes the byte values repeat only after 256 bytes, so the second 220-byte
    // chunk differs from the first and a swapped or repeated chunk cannot pass.
    for (size_t i = 0; i < image.size(); i++)
        image[i] = uint8_t(i * 7 + 1);
    ASSERT_TRUE(firmware("h5").registers().set_image(device("h5"), reg, image));

    Handle h = open_ib("lid-3");
    ASSERT_NE(h, nullptr);
    uint8_t small[44] = {};
    int status = -1;
    EXPECT_EQ(mreg_access(h.get(), reg, REG_ACCESS_METHOD_GET, small, 44, 44, 44, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(small[43], image[43]);
    EXPECT_EQ(mib_supports_gmp_reg_access(h.get(), 1), 0);
    EXPECT_EQ(mget_max_reg_size(h.get(), 1), REG_ACCESS_SMP_MAX_DATA);
    uint8_t big[440] = {};
    // The device does not offer GMP register access yet, and method 1 gets this same error code.
    // The code therefore does not point to a set by itself.
    EXPECT_EQ(mib_send_gmp_access_reg_mad(h.get(), big, 440, reg, 1), ME_GMP_SET_NOT_SUPPORTED);

    // Bit 20 of this capability word turns the support on. The handle is the one that just
    // answered 0, so the answer has to follow the port's current state, and method 2 stays refused
    // even now.
    fab->port.caps34 = 1u << 20;
    EXPECT_EQ(mib_supports_gmp_reg_access(h.get(), 1), 1);
    EXPECT_EQ(mib_supports_gmp_reg_access(h.get(), 2), 0);
    for (uint32_t size : {440u, 300u, 220u}) {
        fab->port.log.clear();
        // The 0xee filling makes a write past the requested size visible.
        std::vector<uint8_t> out(440, 0xee);
        EXPECT_EQ(mib_send_gmp_access_reg_mad(h.get(), out.data(), size, reg, 1), 0) << size;
        size_t chunks = 0;
        for (auto &m : fab->port.log)
            chunks += m.gmp && m.attr == 0x51 && m.mod == reg;
        // Rounded up: 300 bytes give (300 + 219) / 220 = 2 chunks, the second with 80 bytes, while
        // 220 bytes give exactly 1.
        EXPECT_EQ(chunks, (size + 219) / 220) << size;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + size, image.begin())) << size;
        // For 300 and 220 this looks at the first byte after the data. At 440 the buffer has no
        // such byte, so its last data byte is compared instead.
        EXPECT_EQ(out[size % 440 ? size : 439], size % 440 ? 0xee : image[439])
            << size;  // nothing past the size
    }
    // A directed route never goes by GMP.
    Handle dr = open_ib("ibdr-0.1");
    EXPECT_EQ(mib_supports_gmp_reg_access(dr.get(), 1), 0);
}

// A device under a swept access fault leaves unanswered the MAD it does not serve: a cr-space MAD
// whose word access fails, or a MAD its firmware answers (a register frame), one icmd access each.
TEST_F(InbandTest, AccessFaultLeavesTheMadUnanswered)
{
    const uint16_t reg = 0x9042;
    ASSERT_TRUE(firmware("h5").registers().set_image(device("h5"), reg, std::vector<uint8_t>(44, 0x5a)));
    // Each case makes two word reads and then one register read. A "fail" at access 1 of kind cr
    // loses the first read alone, while "stop" loses everything from there on. Kind icmd passes
    // over both reads and hits the register, and "at=2" with kind any hits the second read.
    const struct {
        std::vector<std::string> fault;
        bool first_read, second_read, reg_read;
    } cases[] = {
        {{"at=1", "kind=cr", "then=fail"}, false, true, true},
        {{"at=1", "kind=cr", "then=stop"}, false, false, false},
        {{"at=1", "kind=icmd", "then=fail"}, true, true, false},
        {{"at=2", "kind=any", "then=fail"}, true, false, true},
    };
    for (const char *name : {"iblid-3", "lid-3"}) {
        for (const auto &c : cases) {
            std::string what = std::string(name) + " " + c.fault[0] + " " + c.fault[1] + " " + c.fault[2];
            fresh();
            fab.reset(new Fabric(device("h5")));
            fabric_ops = inband_fabric::operations(*fab);
            Handle h = open_ib(name);
            ASSERT_NE(h, nullptr);
            // The largest register is asked once and remembered, so that the register access
            // below is one MAD. The device takes the fault only from here.
            EXPECT_EQ(mget_max_reg_size(h.get(), REG_ACCESS_METHOD_GET), REG_ACCESS_SMP_MAX_DATA);
            // The fault goes into a copy of the running configuration, in the words of a
            // configuration line such as "access_fault h5 at=1 kind=cr then=fail". A second set-up
            // made from that copy carries the faulty device.
            sim::Config cfg = plat_sim::setup().config();
            std::string err;
            std::vector<std::string> words = {"access_fault", "h5"};
            words.insert(words.end(), c.fault.begin(), c.fault.end());
            ASSERT_TRUE(sim::parse_access_fault(words, cfg.devices[0].fault, err)) << err;
            sim::Setup faulty(cfg);
            ASSERT_TRUE(
                firmware("h5").registers().set_image(device("h5"), reg, std::vector<uint8_t>(44, 0x5a)));
            // The handle stays open while the device behind it changes, so the MADs of the open do
            // not count towards the fault's access number.
            fab.reset(new Fabric(*faulty.device(0)));
            fabric_ops = inband_fabric::operations(*fab);

            Capture out(1);
            uint32_t v = 0;
            bool first = mread4(h.get(), 0xf0014, &v) == 4;
            bool second = mread4(h.get(), 0xf0014, &v) == 4;
            uint8_t data[44] = {};
            int status = -1;
            int rc = mreg_access(h.get(), reg, REG_ACCESS_METHOD_GET, data, 44, 44, 44, &status);
            std::string said = out.text();
            EXPECT_EQ(first, c.first_read) << what << "\n" << said;
            EXPECT_EQ(second, c.second_read) << what << "\n" << said;
            // The three conditions together mean that real data came back: the call succeeded, the
            // register status is good and the first byte is the image's 0x5a.
            EXPECT_EQ(rc == 0 && status == 0 && data[0] == 0x5a, c.reg_read) << what << "\n" << said;
            // The handle closes while the fabric it used is still in place. The member fab
            // outlives this round's local set-up, so it must be moved back to the ordinary device
            // before that set-up is destroyed.
            h.reset();
            fab.reset(new Fabric(device("h5")));  // before the faulty device goes
            fabric_ops = inband_fabric::operations(*fab);
        }
    }
}

TEST_F(InbandTest, SmpStatusesAndTheLibraryWithoutStatusEntries)
{
    Handle h = open_ib("iblid-3");
    ASSERT_NE(h, nullptr);
    uint8_t data[64] = {};
    // 0x0c is binary 01100, so bits 2 to 4 hold 3, which the call turns into its own error code. A
    // MAD without any reply gives -1 instead.
    fab->port.smp_status = 0x0c;  // field 3 of bits 2..4
    EXPECT_EQ(mib_smp_get(h.get(), data, 0x11, 0), 1028);
    fab->port.smp_status = 0;
    EXPECT_EQ(mib_smp_get(h.get(), data, 0x11, 0), 0);
    fab->port.smp_fails = true;
    EXPECT_EQ(mib_smp_get(h.get(), data, 0x11, 0), -1);
    Capture out(1);
    EXPECT_EQ(mib_smp_set(nullptr, data, 0x11, 0), ME_BAD_PARAMS);
    EXPECT_EQ(out.text(), "-E- ibvsmad : mib_smp_set failed. Null Param.\n");
    // Closed before use_library lets go of the library that this handle was opened through.
    h.reset();

    // This library lacks the entry points that report a MAD's status, and the open must succeed
    // without them. The status 0x0c that gave 1028 above now goes unnoticed, but a missing reply
    // is still an error.
    use_library(FAKE_IBMAD_NO_STATUS);
    fab->port.smp_fails = false;
    fab->port.smp_status = 0x0c;
    Handle plain = open_ib("iblid-3");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(mib_smp_get(plain.get(), data, 0x11, 0), 0);  // no status to see: data came back
    fab->port.smp_fails = true;
    EXPECT_EQ(mib_smp_get(plain.get(), data, 0x11, 0), -1);
}

TEST_F(InbandTest, SwresetTimer)
{
    // A bad value is reported and replaced by 15, and the reset is still sent. "-1" falls under
    // the range message and not the format one; "20s" is refused for its trailing letter.
    const struct {
        const char *value;  // null: unset
        unsigned timer;
        const char *message;
    } cases[] = {
        {nullptr, 15, ""},
        {"20", 20, "-I- Set reset timer to 20 seconds\n"},
        {"0x10", 16, "-I- Set reset timer to 16 seconds\n"},
        {"300", 15, "-W- Bad VDRA_SWRESET_TIMER env var value ( > 255). Ignoring\n"},
        {"-1", 15, "-W- Bad VDRA_SWRESET_TIMER env var value ( > 255). Ignoring\n"},
        {"20s", 15, "-W- Bad VDRA_SWRESET_TIMER env var format. Ignoring\n"},
    };
    Handle h = open_ib("iblid-3");
    ASSERT_NE(h, nullptr);
    // One handle serves all the cases, so the variable has to be read at each reset and not at the
    // open.
    for (const auto &c : cases) {
        if (c.value)
            setenv("VDRA_SWRESET_TIMER", c.value, 1);
        else
            unsetenv("VDRA_SWRESET_TIMER");
        fab->port.resets.clear();
        Capture err(2);
        EXPECT_EQ(mswreset(h.get()), 0) << (c.value ? c.value : "unset");
        EXPECT_EQ(err.text(), c.message);
        EXPECT_EQ(fab->port.resets, std::vector<unsigned>{c.timer});
    }
    // A switch with enhanced port 0 must advertise the reset.
    unsetenv("VDRA_SWRESET_TIMER");
    fab->port.enhanced_port0 = true;
    fab->port.resets.clear();
    errno = 0;
    EXPECT_EQ(mswreset(h.get()), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    // Bit 25 of the capability word advertises the reset. The list was cleared before the refused
    // call, so the single entry checked below also proves that the refusal sent nothing.
    fab->port.caps34 = 1u << 25;
    EXPECT_EQ(mswreset(h.get()), 0);
    EXPECT_EQ(fab->port.resets.size(), 1u);
}

TEST_F(InbandTest, SemaphoreOverMads)
{
    Handle a = open_ib("iblid-3");
    Handle b = open_ib("iblid-3");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mib_semaphore_query(a.get()), 1);
    // key_b starts at 1 because a lock held elsewhere still returns 0 and is told by a key of 0;
    // the call has to write that zero for the check to pass.
    uint32_t key_a = 0, key_b = 1;
    EXPECT_EQ(mib_semaphore_op(a.get(), VS_MAD_SEM_LOCK, 0, 0, &key_a, nullptr, nullptr, 1), 0);
    EXPECT_NE(key_a, 0u);
    EXPECT_EQ(mib_semaphore_op(b.get(), VS_MAD_SEM_LOCK, 0, 0, &key_b, nullptr, nullptr, 1), 0);
    EXPECT_EQ(key_b, 0u);  // held by a
    uint32_t renewed = 0;
    // Renewing needs the key from the lock and gives the same key back, so the release below can
    // go on using key_a.
    EXPECT_EQ(mib_semaphore_op(a.get(), VS_MAD_SEM_RENEW, 0, key_a, &renewed, nullptr, nullptr, 1), 0);
    EXPECT_EQ(renewed, key_a);
    EXPECT_EQ(mib_semaphore_op(a.get(), VS_MAD_SEM_RELEASE, 0, key_a, nullptr, nullptr, nullptr, 1), 0);
    EXPECT_EQ(mib_semaphore_op(b.get(), VS_MAD_SEM_LOCK, 0, 0, &key_b, nullptr, nullptr, 1), 0);
    EXPECT_NE(key_b, 0u);
}

// Debian's libibmad loads by its name; without an InfiniBand stack its port does not open. The
// open lists the local devices first, from a simulated set-up of the test's own.
class InbandRealLibrary : public test_env::SimTest
{
};

TEST_F(InbandRealLibrary, OpensNothingWithoutAStack)
{
    void *real = dlopen("libibmad.so.5", RTLD_LAZY);
    if (!real)
        GTEST_SKIP() << "libibmad.so.5 is not installed";
    // This symbol exists only in the tests' library. If the loader finds that one under the usual
    // name, the opens below would say nothing about the real library.
    if (dlsym(real, "fake_ibmad_set_fabric")) {
        dlclose(real);
        GTEST_SKIP() << "the tests' library is first on the search path";
    }
    dlclose(real);
    Capture out(1);
    EXPECT_EQ(mopen("lid-7"), nullptr);
    EXPECT_EQ(mopen("ibdr-0.1"), nullptr);
}

// The open finds the library by name through the loader's path, ours first when it is there.
TEST(InbandLibrary, FoundThroughTheLoaderPath)
{
    // The test runs in two roles. The parent starts this same test in a child process with
    // FAKE_IBMAD_CHILD set, because the loader takes LD_LIBRARY_PATH from the environment at
    // program start, and a setenv here would come too late.
    if (getenv("FAKE_IBMAD_CHILD")) {
        void *lib = dlopen("libibmad.so.5", RTLD_LAZY);
        ASSERT_NE(lib, nullptr);
        EXPECT_NE(dlsym(lib, "fake_ibmad_set_fabric"), nullptr);
        dlclose(lib);
        return;
    }
    std::string dir = FAKE_IBMAD;
    // Cuts the file name off the library's path, since the loader wants a directory.
    dir = dir.substr(0, dir.rfind('/'));
    auto r = test_env::run_self("InbandLibrary.FoundThroughTheLoaderPath",
                                {"LD_LIBRARY_PATH=" + dir, "FAKE_IBMAD_CHILD=1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// With no fabric installed, the library gives a program run under a simulated set-up its first
// device in band.
TEST(InbandLibrary, ServesTheSimulatedSetUpToAProgram)
{
    if (getenv("FAKE_IBMAD_CHILD")) {
        // A second open after the close lets the library go finds the same device.
        for (uint32_t word : {0x600du, 0x700du}) {
            // Round one finds 0 at 0x10004 and leaves 0x600d; round two must find 0x600d through a
            // new handle and leaves 0x700d, which the parent checks at the end. The word at
            // 0x10000 was put there by the parent.
            Handle h(mopen("lid-1"));
            ASSERT_NE(h, nullptr);
            uint32_t v = 0;
            EXPECT_EQ(mread4(h.get(), 0x10000, &v), 4);
            EXPECT_EQ(v, 0xfeedf00du);
            EXPECT_EQ(mread4(h.get(), 0x10004, &v), 4);
            EXPECT_EQ(v, word == 0x600d ? 0 : 0x600du);
            EXPECT_EQ(mwrite4(h.get(), 0x10004, word), 4);
        }
        return;
    }
    test_env::TempDir dir;
    std::string conf = dir.file("sim.conf");
    // Parent and child share the device's memory through this configuration and its state
    // directory, as they are separate processes.
    test_env::write_file(conf,
                         "state_dir " + dir.file("state") + "\ndevice h5 model=Halvor5 pci=0000:03:00\n");
    sim::Config cfg;
    std::string err;
    ASSERT_TRUE(sim::load_config(conf, cfg, err)) << err;
    {
        // Scoped so that the parent's set-up is gone before the child opens the same state.
        sim::Setup setup(cfg);
        ASSERT_NE(setup.device(0), nullptr);
        ASSERT_TRUE(setup.device(0)->raw_write(sim::SPACE_CR, 0x10000, 0xfeedf00d));
    }
    std::string lib = FAKE_IBMAD;
    auto r = test_env::run_self("InbandLibrary.ServesTheSimulatedSetUpToAProgram",
                                {"LD_LIBRARY_PATH=" + lib.substr(0, lib.rfind('/')), "FAKE_IBMAD_CHILD=1",
                                 "NKVT_SIM_CONFIG=" + conf});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A new set-up on the same state shows what the child's last write left behind.
    sim::Setup setup(cfg);
    uint32_t v = 0;
    ASSERT_NE(setup.device(0), nullptr);
    EXPECT_TRUE(setup.device(0)->raw_read(sim::SPACE_CR, 0x10004, v));
    EXPECT_EQ(v, 0x700du);
}

}  // namespace

// Every file trelvik writes, under every fault of its output: the dump (-o), the parsed listing
// (-p -f), the streamed listing (--stream -f) and the raw FIFO dump ./fifodump. A failed write
// ends with an error line naming the file and exit code 1, leaves the earlier file as it was where
// the output could not be opened (and else what the write took) and nothing beside it; the raw
// FIFO dump is a by-product whose failure leaves the saved trace dump a success.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "output_faults.h"
#include "tests/support/sim_config_text.h"
#include "tests/tracer/trc_test_dump.h"

using namespace output_faults;

namespace
{

const char kEarlier[] = "earlier content\n";

enum Writer { DUMP, LISTING, STREAM, FIFODUMP, MEMDUMP };

struct WriterCase {
    Writer writer;
    const char *name;
    std::vector<Fault> faults;
};

void PrintTo(const WriterCase &c, std::ostream *os)
{
    *os << c.name;
}

class TrelvikOutputs : public testing::TestWithParam<WriterCase>
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(box.dir.empty());
        unsetenv("NKVT_SIM_CONFIG");
        // A parse of this dump prints a listing of many pages.
        trc_test::DumpSpec spec;
        spec.events = trc_test::steady_events(20000, 0x100000, 64, [](uint32_t i, uint32_t short_ts) {
            return trc_test::make_event(17, 0x13, short_ts, i);
        });
        trc_test::write_dump(box.file("in.trc"), spec);
    }

    // The run that writes `target` (the raw FIFO dump: a collection run in `cwd`).
    Launch launchFor(Writer writer, const std::string &target, const std::string &cwd)
    {
        Launch l;
        l.cwd = cwd;
        l.env = {{"NKVT_SIM_STATE_DIR", box.file("state")}};
        const std::string cfg = std::string(QTK_SOURCE_DIR) + "/tracer/examples/sim_adapter.cfg";
        switch (writer) {
            case DUMP:
                l.argv = {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "-o", target};
                break;
            case LISTING:
                l.argv = {trelvik(), "-p", "-i", box.file("in.trc"), "-f", target};
                break;
            case STREAM:
                l.argv = {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "--stream", "-f", target};
                l.timeoutSeconds = 60;
                break;
            case FIFODUMP:
                l.argv = {trelvik(), "-d", "qd0_pciconf0", "-m", "FIFO", "-c", cfg, "-o", box.file("t.trc")};
                break;
            case MEMDUMP:
                // A memory-mode stream on an adapter that fails one access while the stream
                // follows it: the failed reading leaves the host buffer in ./memdump.
                l.env.push_back({"NKVT_SIM_CONFIG", failingAdapter()});
                l.argv = {trelvik(), "-d", "qd0_pciconf0", "-m", "MEM",
                          "-c",      cfg,  "--stream",     "-f", box.file("stream.txt")};
                break;
        }
        return l;
    }

    // The built-in adapter in the same state, failing its 20,000th cr-space access once: well
    // after the configuration, while the stream polls. Its events stand still, so that access
    // is one of the same few of every polling round whatever the timing. The count starts again
    // for every run.
    std::string failingAdapter()
    {
        std::string conf = box.file("failing.conf");
        writeFile(
            conf,
            test_support::sim_config(
                box.file("state"),
                "device adapter0 model=Halvor5 pci=0000:03:00\nnode qd0_pciconf0 device=adapter0 fn=0\n"
                "trace_owner adapter0\ntracer adapter0 clock=manual\naccess_fault adapter0 at=20000 kind=cr "
                "then=fail\n"));
        unlink(box.file("state/access_fault.adapter0.count").c_str());
        return conf;
    }

    Sandbox box;
};

TEST_P(TrelvikOutputs, AFailedOutputIsReportedAndHoldsWhatWasWrittenBeforeIt)
{
    const WriterCase &c = GetParam();
    const bool fixedName = c.writer == FIFODUMP || c.writer == MEMDUMP;
    const std::string name = c.writer == FIFODUMP ? "fifodump" : c.writer == MEMDUMP ? "memdump" : "target";

    // The size of a whole output; a streamed listing grows until it is stopped.
    long long whole = 64 * 1024;
    // The listing is the same at every run; the outputs of a collection are not.
    std::string listing;
    if (c.writer != STREAM) {
        Outcome good = launch(launchFor(c.writer, box.file(name), box.dir));
        // The raw memory dump comes only with a failed reading.
        ASSERT_EQ(good.exitCode, c.writer == MEMDUMP ? 1 : 0) << good.out << good.err;
        whole = (long long)readFile(box.file(name)).size();
        listing = c.writer == LISTING ? readFile(box.file(name)) : "";
        ASSERT_GT(whole, 8192) << "an output this small cannot fail in the middle";
        unlink(box.file(name).c_str());
    }

    for (Fault fault : c.faults) {
        SCOPED_TRACE(faultName(fault));
        std::string target = box.out + "/" + name;
        std::string earlier = fault == NO_ROOM ? "" : kEarlier;
        long long limit = 0;
        bool ready = true;
        switch (fault) {
            case DEVICE_FULL:
                target = box.fullDevice(name);
                ready = !target.empty();
                break;
            case READ_ONLY_DIR:
                ready = box.mountTmpfs({{name, kEarlier}}, -1, true);
                break;
            case PARENT_IS_FILE:
                box.unmount();
                writeFile(box.file("plain"), "a file\n");
                target = box.file("plain/" + name);
                ready = !fixedName;
                break;
            case FULL_DISK:
                ready = box.mountTmpfs({{name, kEarlier}}, whole / 2, false);
                break;
            case NO_ROOM:
                ready = box.mountTmpfs({}, 0, false);
                break;
            case SIZE_LIMIT:
                box.unmount();
                earlier = earlierLongerThan(size_t(whole));
                writeFile(target, earlier);
                limit = whole / 2;
                break;
        }
        if (!ready) {
            std::cout << "not run: " << c.name << " " << faultName(fault)
                      << ": no private mounts or device nodes in this sandbox\n";
            continue;
        }
        Launch l = launchFor(c.writer, target, fixedName ? box.out : box.dir);
        l.sizeLimit = limit;
        Outcome run = launch(l);
        ASSERT_FALSE(run.timedOut);
        std::string said = run.out + run.err;
        if (c.writer == MEMDUMP) {
            // The failed reading is told whatever became of the raw memory dump, and so is the
            // raw dump that could not be written.
            EXPECT_EQ(run.exitCode, 1) << said;
            EXPECT_NE(said.find("There were errors, dumping kernel buffer..."), std::string::npos) << said;
            EXPECT_EQ(said.find("See memory buffer dump at"), std::string::npos) << said;
            EXPECT_NE(said.find("./memdump"), std::string::npos) << said;
        } else if (fixedName) {
            // The trace dump is saved whatever became of the raw FIFO dump.
            EXPECT_EQ(run.exitCode, 0) << said;
            EXPECT_NE(said.find("Dump file: " + box.file("t.trc") + " was saved successfully"),
                      std::string::npos)
                << said;
        } else {
            EXPECT_EQ(run.exitCode, 1) << said;
            EXPECT_NE(said.find("-E-"), std::string::npos) << said;
            EXPECT_NE(said.find(target), std::string::npos) << said;
        }
        if (fixedName && fault != READ_ONLY_DIR) {
            // The write's failure is told by the close, on a line of its own.
            EXPECT_NE(
                said.find("Failed to close the dump file: ./" + name + ", Reason: No space left on device\n"),
                std::string::npos)
                << said;
        }
        if (c.writer == STREAM && fault == FULL_DISK) {
            // A stream replaces the earlier file when it starts and keeps what it streamed.
            std::string kept = readFile(target);
            EXPECT_NE(kept.find("ICMD_"), std::string::npos) << kept.substr(0, 300);
        } else {
            expectLeftAfterFailure(fault, box, target, earlier, listing);
        }
        // Nothing beside the target: no temporary file, no run log.
        std::set<std::string> left = namesIn(fault == PARENT_IS_FILE ? box.dir : box.out);
        left.erase(name);
        left.erase(".filler");
        if (fault == PARENT_IS_FILE || fault == SIZE_LIMIT) {
            for (const char *own : {"out", "plain", "state", "in.trc", "t.trc", "fifodump"}) {
                left.erase(own);
            }
        }
        EXPECT_TRUE(left.empty()) << *left.begin();
        box.unmount();
        unlink((box.out + "/" + name).c_str());
        unlink(box.file("t.trc").c_str());
    }

    // The device is left as a following run needs it.
    if (c.writer != LISTING) {
        Outcome again = launch(
            launchFor(c.writer == STREAM || c.writer == MEMDUMP ? DUMP : c.writer, box.file(name), box.dir));
        EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    }
}

const std::vector<Fault> kAll = {DEVICE_FULL, READ_ONLY_DIR, PARENT_IS_FILE, FULL_DISK, NO_ROOM};

INSTANTIATE_TEST_SUITE_P(
    Writers, TrelvikOutputs,
    testing::Values(WriterCase{DUMP, "dump", kAll},
                    WriterCase{LISTING,
                               "listing",
                               {DEVICE_FULL, READ_ONLY_DIR, PARENT_IS_FILE, FULL_DISK, NO_ROOM, SIZE_LIMIT}},
                    WriterCase{STREAM, "stream", kAll},
                    WriterCase{FIFODUMP, "fifodump", {DEVICE_FULL, READ_ONLY_DIR, FULL_DISK}},
                    WriterCase{MEMDUMP, "memdump", {DEVICE_FULL, READ_ONLY_DIR, FULL_DISK}}),
    [](const testing::TestParamInfo<WriterCase> &param) { return std::string(param.param.name); });

}  // namespace

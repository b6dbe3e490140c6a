// The fault sweep of sormat through the in-band kind: query and set on the adapter named by its
// LID, so that every access goes by management datagrams, with the N-th access of the simulated
// device failing once and the device stopping at N. The tests' MAD library, first on the loader's
// path, serves the simulated adapter's in-band port to the program. The checks are those of the
// driver sweep: a "-E- " message and a non-zero exit, or the fault-free result; the set whole or
// undone; and the same command succeeding when run again.
//
// ctest runs a sample of N (sweep::sample); tools/fault-sweep.sh runs every N.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/config_model/test_databases.h"
#include "tests/config_tool/sormat_test_support.h"
#include "tests/sweep/sormat_sweep_support.h"
#include "tests/sweep/sweep_support.h"

namespace
{

const std::string kSormat = std::string(QTK_BINARY_DIR) + "/tests/config_tool/sormat_test_build";

// The folder of the tests' MAD library, which answers for the set-up's first device, the adapter.
std::string madLibraryDir()
{
    std::string lib = FAKE_IBMAD;
    return lib.substr(0, lib.rfind('/'));
}

// The header's own identification of the device: when its read of the id word fails, the in-band
// back-end says why on the way (the empty device type it leaves is the shared sweep's to put back).
std::string withHeaderTypeRead(const std::string &out)
{
    const std::string failed =
        "-E- ibvsmad : cr access read to Lid 1 failed\n"
        "FATAL - crspace read (0xf0014) failed: Invalid argument\n";
    std::string result = out;
    size_t at = result.find(failed + "Device type:");
    if (at != std::string::npos) {
        result.erase(at, failed.size());
    }
    return result;
}

// query and set on the adapter by LID, every access of the device failing once or the device
// stopping at it.
TEST(SormatInbandSweep, QueryAndSet)
{
    TestDatabases databases;
    std::string db = sormat_test::hostDatabase(databases);
    sweep::Bench bench(std::string(sormat_test::kDevices) + sormat_test::kSeededTlvs);
    const std::vector<std::string> env = {"SORMAT_TEST_LOCK_DIR=" + bench.dir(),
                                          "LD_LIBRARY_PATH=" + madLibraryDir()};
    auto run = [&](const sweep::Fault &fault, const std::vector<std::string> &args) {
        std::vector<std::string> words = {kSormat, "-d", "lid-1", "-b", db};
        words.insert(words.end(), args.begin(), args.end());
        return bench.run_with(fault, words, env);
    };
    sormat_sweep::sweepQueryAndSet(bench, "through in-band", run, withHeaderTypeRead);
}

}  // namespace

// The tool package's configuration file (qtk.conf), from which sormat finds its parameter
// databases; the first byte chooses the adapter's or the switch's database.
#include "config_base/qvrcfg_exception.h"
#include "config_tool/commander.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::string path = fuzz::write_file("qtk.conf", data + 1, size - 1);
    try {
        databasePathFromConf(path, (data[0] & 1) != 0);
    } catch (const QvrcfgException &) {
    }
    return 0;
}

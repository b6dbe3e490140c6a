// The simulator's configuration text, with the NV store lines it carries.
#include "sim/sim_config.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    sim::Config cfg;
    std::string err;
    sim::parse_config(text, cfg, err);
    std::string path = fuzz::write_file("sim.conf", text);
    sim::Config loaded;
    sim::load_config(path, loaded, err);
    return 0;
}

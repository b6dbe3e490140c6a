// A dump file as raw bytes: the loader, then the event parser on whatever loads.
#include "tests/fuzz/dump_parse.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init_tracer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz::write_file("input.trc", data, size);
    fuzz::load_and_parse(path, size != 0 ? data[size - 1] : 0);
    return 0;
}

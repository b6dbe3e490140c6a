// The user configuration language: its scanner and parser on arbitrary bytes, through the
// loader as a file (the collector's road) and from a stream.
#include <cstdio>

#include "tests/fuzz/fuzz_support.h"
#include "tracer/trc_config_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz::write_file("user.cfg", data, size);
    trc_config_db *db = trc_config_db_load(path.c_str());
    if (db != nullptr) {
        trc_config_db_destroy(db);
    }
    FILE *in = fopen(path.c_str(), "r");
    if (in != nullptr) {
        db = trc_config_db_load_stream(in);
        if (db != nullptr) {
            trc_config_db_destroy(db);
        }
        fclose(in);
    }
    return 0;
}

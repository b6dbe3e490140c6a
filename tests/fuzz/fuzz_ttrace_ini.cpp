// The ttrace ini file named by TTRACE_CFG: loaded on the first module's registration, then its
// classes enabled and a few lines logged. Whatever the file says, the log goes to a file of
// the harness's own: a last root-section LOG_FILE line is appended to every input.
#include <stdlib.h>

#include "device_access/ttrace.h"
#include "tests/fuzz/fuzz_support.h"

namespace
{

const ttrace_class kClasses[] = {{"FUNCS", 1}, {"MEM1", 2}, {"Custom", 3}, {"lower", 7}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string log = fuzz::path_of("ttrace.log");
    std::string text(reinterpret_cast<const char *>(data), size);
    text += "\n[]\nLOG_FILE = " + log + "\n";
    std::string ini = fuzz::write_file("ttrace.ini", text);
    setenv("TTRACE_CFG", ini.c_str(), 1);
    ttrace_context *context = ttrace_create_context();
    uint16_t first = ttrace_register_module(context, "TRC", kClasses, 4);
    uint16_t second = ttrace_register_module(context, "other.mod", kClasses, 2);
    for (uint16_t cls = 0; cls < 9; cls++) {
        ttrace_log(first, cls, "line %u of %s\n", unsigned(cls), "first");
        ttrace_log(second, cls, "line %u\n", unsigned(cls));
    }
    ttrace_destroy_context();
    return 0;
}

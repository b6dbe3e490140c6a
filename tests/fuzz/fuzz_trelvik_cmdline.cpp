// trelvik's command line: the input, cut at NUL bytes, is the words after the program's name, as
// the scanner reads them and the option checks that follow judge them, and as the quiet scan for
// the run's inputs finds them.
#include "tests/fuzz/fuzz_support.h"
#include "tracer/trc_cmdline.h"
#include "tracer/trc_main.h"

namespace
{

size_t g_input_names;

void count_input(const char *path)
{
    g_input_names += path[0] != '\0' ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> words = fuzz::split_words(data, size, 32);
    std::vector<char *> argv = fuzz::argv_of("trelvik", words);
    trc_cmdline_each_input(int(argv.size()) - 1, argv.data(), count_input);
    trc_cmdline_args args;
    if (trc_cmdline_parse_args(int(argv.size()) - 1, argv.data(), &args) == TRC_CMDLINE_OK) {
        trc_validate_options(&args);
        trc_cmdline_free(&args);
    }
    return 0;
}

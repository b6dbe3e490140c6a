// trelvik's command line: the input, cut at NUL bytes, is the words after the program's name, as
// the scanner reads them and the option checks that follow judge them, and as the quiet scan for
// the run's inputs finds them: on a line the parse takes, the scan finds exactly the inputs the
// parse stores, or a log could cut a file the run then reads.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_support.h"
#include "tracer/trc_cmdline.h"
#include "tracer/trc_main.h"

namespace
{

std::vector<std::string> g_found;

void note_found(const char *path)
{
    g_found.push_back(path);
}

// The files the parsed line has the run read: the configuration, and the dump of a parse or one
// given by name.
std::vector<std::string> stored_inputs(const trc_cmdline_args &args)
{
    std::vector<std::string> stored;
    if (args.cfg_given != 0) {
        stored.push_back(args.cfg_arg);
    }
    if (args.input_given != 0 || args.parse_flag != 0) {
        stored.push_back(args.input_arg);
    }
    return stored;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> words = fuzz::split_words(data, size, 32);
    std::vector<char *> argv = fuzz::argv_of("trelvik", words);
    g_found.clear();
    trc_cmdline_each_input(int(argv.size()) - 1, argv.data(), note_found);
    trc_cmdline_args args;
    if (trc_cmdline_parse_args(int(argv.size()) - 1, argv.data(), &args) == TRC_CMDLINE_OK) {
        std::vector<std::string> stored = stored_inputs(args);
        std::sort(stored.begin(), stored.end());
        std::sort(g_found.begin(), g_found.end());
        if (stored != g_found) {
            fprintf(stderr, "the scan found %zu inputs, the parse stored %zu\n", g_found.size(),
                    stored.size());
            abort();
        }
        trc_validate_options(&args);
        trc_cmdline_free(&args);
    }
    return 0;
}

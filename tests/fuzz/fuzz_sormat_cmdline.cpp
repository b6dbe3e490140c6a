// sormat's command line: the input, cut at NUL bytes, is the words after the program's name, as
// the front end parses them (options, the command and its arguments) before running anything.
#include "config_tool/config_ui.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> words = fuzz::split_words(data, size, 32);
    std::vector<char *> argv = fuzz::argv_of("sormat", words);
    ConfigUi ui;
    ui.parseCommandLine(int(argv.size()) - 1, argv.data());
    return 0;
}

// What the binutils tell of a built program or library, from the text nm and readelf print.
#include "elf_tools.h"

#include <sstream>

#include "tests/support/start_program.h"
#include "tests/support/temp_dir.h"

namespace package_test
{

std::string tool_output(const std::vector<std::string> &argv,
                        const std::vector<std::pair<std::string, std::string>> &env)
{
    test_support::TempDir dir;
    test_support::Spawn spawn;
    spawn.argv = argv;
    spawn.cwd = dir.path();
    spawn.out_path = dir.file("out");
    spawn.err_path = dir.file("err");
    spawn.env = env;
    test_support::Ran ran = test_support::run_program(spawn);
    return ran.exit_code == 0 ? ran.out : "";
}

// From the "VALUE TYPE NAME" lines of nm (an archive's member names stand on lines of their own);
// weak definitions are left out, as every file that uses a template may define them.
std::set<std::string> defined_symbols(const std::string &path, bool dynamic)
{
    std::vector<std::string> argv = {QTK_NM, "--defined-only", "-g", path};
    if (dynamic) {
        argv.insert(argv.begin() + 1, "-D");
    }
    std::set<std::string> names;
    std::istringstream lines(tool_output(argv));
    std::string value;
    std::string type;
    std::string name;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        if (words >> value >> type >> name && type.size() == 1 &&
            std::string("TDRB").find(type[0]) != std::string::npos) {
            names.insert(name.substr(0, name.find('@')));
        }
    }
    return names;
}

// From the "(NEEDED) Shared library: [NAME]" lines of readelf -d.
std::vector<std::string> needed_libraries(const std::string &path)
{
    std::vector<std::string> needed;
    std::istringstream dynamic(tool_output({QTK_READELF, "-d", path}));
    for (std::string line; std::getline(dynamic, line);) {
        size_t open = line.find("(NEEDED)") != std::string::npos ? line.find('[') : std::string::npos;
        if (open != std::string::npos) {
            needed.push_back(line.substr(open + 1, line.find(']', open) - open - 1));
        }
    }
    return needed;
}

}  // namespace package_test

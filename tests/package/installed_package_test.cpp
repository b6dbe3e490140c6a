// The tool package as `cmake --install --strip` lays it out, staged in a private folder: its
// programs are stripped, and each loads the system's shared libraries it calls and carries no copy
// of any of them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_tools.h"
#include "tests/support/temp_dir.h"

namespace
{

// Which program calls each library of the system, named as the programs name it for the loader
// up to its version.
struct SystemLibrary {
    const char *name;
    bool in_trelvik;
    bool in_sormat;
};

const SystemLibrary kSystemLibraries[] = {
    {"libcrypto.so.", true, true},     // the built-in data's cipher; digests, keys and signatures
    {"libsqlite3.so.", false, true},   // the parameter databases
    {"libxml2.so.", false, true},      // XML configuration files
    {"libmuparser.so.", false, true},  // the expressions of parameter rules
    {"liblzma.so.", true, false},      // the built-in data's xz streams
};

const struct {
    const char *name;
    const char *build_path;  // in the build tree
    const char *version_option;
    bool SystemLibrary::*calls;
} kPrograms[] = {
    {"trelvik", "tracer/trelvik", "--version", &SystemLibrary::in_trelvik},
    {"sormat", "config_tool/sormat", "-v", &SystemLibrary::in_sormat},
};

const std::string kBin = QTK_BINARY_DIR;

bool has_prefix(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The file the loader finds for each library a program loads, from the "NAME => PATH (ADDRESS)"
// lines of ldd ("not found" where it finds none).
std::map<std::string, std::string> loaded_files(const std::string &program)
{
    std::map<std::string, std::string> files;
    std::istringstream lines(package_test::tool_output({QTK_LDD, program}));
    std::string name;
    std::string arrow;
    std::string path;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        if (words >> name >> arrow >> path && arrow == "=>") {
            files[name] = path == "not" ? "not found" : path;
        }
    }
    return files;
}

// The package installed into a folder of the test's own (DESTDIR), so that whatever the install
// writes stays inside it.
class InstalledPackage : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(stage.path().empty());
        ASSERT_NE(
            package_test::tool_output({QTK_CMAKE, "--install", kBin, "--strip"}, {{"DESTDIR", stage.path()}}),
            "")
            << "cmake --install --strip failed";
    }
    std::string installed(const char *program) const
    {
        return stage.path() + QTK_INSTALL_PREFIX + "/bin/" + program;
    }
    test_support::TempDir stage{"/tmp/qtk-package-XXXXXX"};
};

// A section list of readelf -S: whether it holds the symbol table or any debug information.
bool holds_symbols_or_debug_info(const std::string &sections)
{
    return sections.find(" .symtab") != std::string::npos || sections.find(" .debug_") != std::string::npos;
}

TEST_F(InstalledPackage, ProgramsAreStrippedAndTheBuildTreeKeepsTheirSymbols)
{
    for (const auto &program : kPrograms) {
        std::string sections = package_test::tool_output({QTK_READELF, "-S", "-W", installed(program.name)});
        ASSERT_NE(sections, "") << program.name << " is not installed";
        EXPECT_FALSE(holds_symbols_or_debug_info(sections)) << program.name << " is installed unstripped";
        EXPECT_NE(package_test::tool_output({installed(program.name), program.version_option}), "")
            << "the installed " << program.name << " does not run";
        std::string built =
            package_test::tool_output({QTK_READELF, "-S", "-W", kBin + "/" + program.build_path});
        EXPECT_TRUE(holds_symbols_or_debug_info(built)) << program.build_path << " is stripped";
    }
}

TEST_F(InstalledPackage, EachProgramLoadsTheSystemLibrariesItCallsAndNoOther)
{
    for (const auto &program : kPrograms) {
        std::vector<std::string> needed = package_test::needed_libraries(installed(program.name));
        std::map<std::string, std::string> files = loaded_files(installed(program.name));
        ASSERT_FALSE(files.empty()) << "ldd " << program.name;
        for (const SystemLibrary &library : kSystemLibraries) {
            std::string named;
            for (const std::string &n : needed) {
                named = has_prefix(n, library.name) ? n : named;
            }
            EXPECT_EQ(!named.empty(), library.*program.calls)
                << program.name << (named.empty() ? " does not load " : " loads ") << library.name;
            if (named.empty()) {
                continue;
            }
            // The system's file, neither one of the package nor one of the build tree.
            const std::string &file = files[named];
            EXPECT_TRUE(has_prefix(file, "/") && !has_prefix(file, stage.path()) && !has_prefix(file, kBin))
                << program.name << " loads " << named << " from " << file;
        }
    }
}

// The build tree's programs are the installed ones before stripping: none defines a symbol that a
// library of the system, as the installed programs load it, exports.
TEST_F(InstalledPackage, NeitherProgramCarriesACopyOfASystemLibrary)
{
    std::map<std::string, std::string> files;
    std::vector<std::set<std::string>> defined;
    for (const auto &program : kPrograms) {
        for (const auto &loaded : loaded_files(installed(program.name))) {
            files.insert(loaded);
        }
        defined.push_back(package_test::defined_symbols(kBin + "/" + program.build_path));
        ASSERT_FALSE(defined.back().empty()) << program.build_path;
    }
    for (const SystemLibrary &library : kSystemLibraries) {
        std::set<std::string> exported;
        for (const auto &loaded : files) {
            if (has_prefix(loaded.first, library.name)) {
                exported = package_test::defined_symbols(loaded.second, true);
            }
        }
        if (exported.empty()) {
            ADD_FAILURE() << "no program loads " << library.name << ", whose symbols are then unknown";
            continue;
        }
        for (size_t p = 0; p < defined.size(); p++) {
            size_t copies = 0;
            std::string first;
            for (const std::string &symbol : exported) {
                if (defined[p].count(symbol) != 0 && copies++ == 0) {
                    first = symbol;
                }
            }
            EXPECT_EQ(copies, 0u) << kPrograms[p].build_path << " defines " << copies << " of the "
                                  << exported.size() << " symbols of " << library.name << ", " << first
                                  << " among them";
        }
    }
}

}  // namespace

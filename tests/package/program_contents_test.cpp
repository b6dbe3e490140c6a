// What each program carries of our libraries: every one it is given whole (trelvik every layout
// family, sormat the common sets and trevain and no other family, nor ttrace), and it loads none.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "elf_tools.h"
#include "program_archives.h"

namespace
{

// Which program carries each library of ours; a library that joins the build joins this table.
struct Carriers {
    const char *library;
    bool in_trelvik;
    bool in_sormat;
};

const Carriers kCarriers[] = {
    {"layouts_runtime", true, true},
    {"layouts_common", true, true},
    {"layouts_trevain", true, true},
    {"layouts_switch_icmd", true, false},
    {"layouts_dravon", true, false},
    {"layouts_gorland", true, false},
    {"layouts_halvor4", true, false},
    {"layouts_halvor5", true, false},
    {"layouts_halvor6", true, false},
    {"layouts_halvor6ve", true, false},
    {"layouts_orvik", true, false},
    {"vdra", true, true},
    {"ttrace", true, false},
    {"device_registers", true, true},
    {"device_services", true, false},
    {"tracer_core", true, false},
    {"sormat_base", false, true},
    {"sormat_model", false, true},
    {"sormat_cli", false, true},
    {"qtk_platform", true, true},  // the stand-ins for the platform and the device
    {"qtk_sim", true, true},
};

const struct {
    const char *path;  // in the build tree
    bool Carriers::*carries;
} kPrograms[] = {
    {"tracer/trelvik", &Carriers::in_trelvik},
    {"config_tool/sormat", &Carriers::in_sormat},
};

const std::string kBin = QTK_BINARY_DIR;

const Carriers *carriers_of(const std::string &library)
{
    for (const Carriers &c : kCarriers) {
        if (library == c.library) {
            return &c;
        }
    }
    return nullptr;
}

TEST(ProgramContents, EachProgramHoldsItsLibrariesWholeAndNoOther)
{
    std::vector<std::set<std::string>> defined;
    for (const auto &program : kPrograms) {
        defined.push_back(package_test::defined_symbols(kBin + "/" + program.path));
        ASSERT_FALSE(defined.back().empty()) << program.path;
    }
    for (const ProgramArchive &archive : kProgramArchives) {
        const Carriers *carriers = carriers_of(archive.library);
        ASSERT_NE(carriers, nullptr) << archive.library << " is in no row of kCarriers";
        std::set<std::string> symbols = package_test::defined_symbols(archive.path);
        ASSERT_FALSE(symbols.empty()) << archive.path;
        for (size_t p = 0; p < defined.size(); p++) {
            const bool carried = carriers->*kPrograms[p].carries;
            size_t wrong = 0;
            std::string first;
            for (const std::string &symbol : symbols) {
                if ((defined[p].count(symbol) != 0) != carried && wrong++ == 0) {
                    first = symbol;
                }
            }
            EXPECT_EQ(wrong, 0u) << kPrograms[p].path << (carried ? " misses " : " holds ") << wrong
                                 << " of the " << symbols.size() << " symbols of " << archive.library << ", "
                                 << first << " among them";
        }
    }
}

// Every library the programs load is the system's: none is built here.
TEST(ProgramContents, NeitherLoadsALibraryOfOurs)
{
    std::set<std::string> ours;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(kBin)) {
        if (entry.path().extension() == ".so") {
            ours.insert(entry.path().filename().string());
        }
    }
    ASSERT_TRUE(ours.count("libvdra.so")) << "the tests' shared libraries are built beside the programs";
    for (const auto &program : kPrograms) {
        std::vector<std::string> needed = package_test::needed_libraries(kBin + "/" + program.path);
        for (const std::string &library : needed) {
            EXPECT_EQ(ours.count(library), 0u) << program.path << " loads " << library;
        }
        EXPECT_FALSE(needed.empty()) << program.path;
    }
}

}  // namespace

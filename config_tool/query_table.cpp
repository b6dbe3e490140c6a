#include "config_tool/query_table.h"

#include <cstdio>

#include "config_base/cfg_utils.h"

namespace
{

const uint32_t kChunkLength = 32;

}  // namespace

int printValue(const std::string &text, uint32_t value)
{
    std::string decimal = numToStr(value);
    uint32_t number = 0;
    if (text.empty() || text == decimal || (strToNum(text, number, 10) && number == value)) {
        return printf("%-16u", value);
    }
    if (text.find("Array") != std::string::npos) {
        return printf("%-16s", text.c_str());
    }
    return printf("%-16s", (text + "(" + decimal + ")").c_str());
}

int printValueOrNA(const std::string &text, uint32_t value)
{
    return value == kNoValue ? printf("%-16s", "N/A") : printValue(text, value);
}

int printColumn(const QueryValue &shown)
{
    if (shown.isText && shown.value != kNoValue) {
        return printf("%-16s", shown.text.c_str());
    }
    return printValueOrNA(shown.text, shown.value);
}

namespace
{

bool differs(const QueryValue &shown, const QueryValue &nextBoot)
{
    return shown.value != nextBoot.value ||
           ((shown.isText || nextBoot.isText) && shown.text != nextBoot.text);
}

}  // namespace

bool rowDiffers(const QueryRow &row, int columns)
{
    return ((columns & COLUMN_DEFAULT) != 0 && differs(row.defaultValue, row.nextBoot)) ||
           ((columns & COLUMN_CURRENT) != 0 && differs(row.current, row.nextBoot));
}

void printQueryRow(const QueryRow &row, int columns, bool setMode)
{
    printf(rowDiffers(row, columns) ? "*        %-36s" : "         %-36s",
           displayParamName(row.name).c_str());
    // A value wider than its column keeps a blank before the next one.
    for (int column : {COLUMN_DEFAULT, COLUMN_CURRENT}) {
        const QueryValue &shown = column == COLUMN_DEFAULT ? row.defaultValue : row.current;
        if ((columns & column) != 0 && printColumn(shown) > 16) {
            printf(" ");
        }
    }
    int printed = printColumn(row.nextBoot);
    if (setMode) {
        if (printed > 16) {
            printf(" ");
        }
        printColumn(row.newValue.value == kNoValue ? row.nextBoot : row.newValue);
    }
    printf("\n");
}

std::string failedTlvsText(const std::vector<std::string> &tlvNames, const char *kindWord)
{
    if (tlvNames.empty()) {
        return std::string();
    }
    std::string text =
        std::string("    Failed to query the ") + kindWord + " values of the following TLVs:\n    ";
    for (const std::string &name : tlvNames) {
        text += name + " ";
    }
    return text + "\n";
}

QueryRow makeArrayRow(const QueryRow &row, uint32_t chunks)
{
    std::string base = stripChunkSuffix(row.name);
    std::string text = arrayLabel(base, uint64_t(kChunkLength) * chunks);
    QueryRow grouped = row;
    grouped.nextBoot.text = text;
    grouped.current.text = text;
    grouped.defaultValue.text = text;
    if (chunks > 1) {
        grouped.name = base;
    }
    return grouped;
}

std::vector<QueryRow> groupArrayRows(const std::vector<QueryRow> &rows)
{
    std::vector<QueryRow> grouped;
    uint32_t chunks = 0;
    const QueryRow *pending = nullptr;
    for (const QueryRow &row : rows) {
        bool plain = row.name.find('[') == std::string::npos;
        std::string suffix = plain ? chunkSuffixOf(row.name) : std::string();
        if (plain && suffix == arrayChunkSuffix(kChunkLength * chunks)) {
            chunks++;
            pending = &row;
        } else if (plain && suffix == arrayChunkSuffix(0) && pending != nullptr) {
            grouped.push_back(makeArrayRow(*pending, chunks));
            chunks = 1;
            pending = &row;
        } else {
            if (pending != nullptr) {
                grouped.push_back(makeArrayRow(*pending, chunks));
            }
            grouped.push_back(row);
            chunks = 0;
            pending = nullptr;
        }
    }
    if (pending != nullptr) {
        grouped.push_back(makeArrayRow(*pending, chunks));
    }
    return grouped;
}

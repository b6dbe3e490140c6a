// The query table of sormat: one row per parameter with its next-boot, current, default and new values,
// the printing of rows and values, the grouping of array chunks into one row, and the failure notes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config_tool/commander.h"

// One value column: the number (kNoValue when there is none) and its name or display text. The value
// of a text parameter (STRING, BYTES) is its text alone, which it is shown and compared by.
struct QueryValue {
    uint32_t value = kNoValue;
    std::string text;
    bool isText = false;
};

struct QueryRow {
    std::string name;
    QueryValue nextBoot;
    QueryValue current;
    QueryValue defaultValue;
    QueryValue newValue;
};

// Column flags of a row print.
enum QueryColumn { COLUMN_NEXT_BOOT = 1, COLUMN_CURRENT = 2, COLUMN_DEFAULT = 4 };

// Print one value in a 16-column field; each returns the number of characters printed.
int printValue(const std::string &text, uint32_t value);
int printValueOrNA(const std::string &text, uint32_t value);
// A column's value as printValueOrNA prints it, a text parameter's as its text.
int printColumn(const QueryValue &shown);
// Whether a shown default or current value differs from the next-boot value.
bool rowDiffers(const QueryRow &row, int columns);
void printQueryRow(const QueryRow &row, int columns, bool setMode);

// "" for no names; else the heading of the kind and the names, each followed by a blank.
std::string failedTlvsText(const std::vector<std::string> &tlvNames, const char *kindWord);

// Consecutive rows of one array's chunks (NAME_1_32, NAME_33_64, ...) become one row.
std::vector<QueryRow> groupArrayRows(const std::vector<QueryRow> &rows);
QueryRow makeArrayRow(const QueryRow &row, uint32_t chunks);

// The generic CSV reader: a text becomes rows of cell strings. Comment lines, blank lines and
// end markers ("^END^") are dropped; there is no quoting and no typing.
#pragma once

#include <cstdint>
#include <cstdio>

typedef struct trc_csv {
    int32_t rows;
    int32_t cols;  /* the most cells of any data line */
    char ***cells; /* per row up to cols cells, then a null entry */
} trc_csv;

trc_csv *trc_csv_load_from_string(const char *text);
trc_csv *trc_csv_load_from_file(const char *path);
int trc_csv_destroy(trc_csv *csv);
int trc_csv_print(const trc_csv *csv, FILE *stream);
int trc_csv_is_empty_line(const char *line);
/* Replaces every occurrence of c by NUL; the position just after the text's terminator. */
char *trc_csv_replace_char(char *text, char c);
/* The cell, or "" for a cell beyond the end of its row or of the table. */
const char *trc_csv_get_cell(const trc_csv *csv, int32_t row, int32_t col);

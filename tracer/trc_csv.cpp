#include "tracer/trc_csv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tracer/trc_error.h"
#include "tracer/trc_file.h"
#include "tracer/trc_log.h"
#include "tracer/trc_string.h"

namespace
{

const char kEndMarker[] = "^END^";

bool is_skipped_line(const char *line)
{
    return trc_is_comment_line(line) || trc_is_empty_line(line) || trc_csv_is_empty_line(line);
}

int32_t count_cells(const char *line)
{
    int32_t cells = 1;
    for (; *line != '\0'; line++) {
        cells += *line == ',';
    }
    return cells;
}

int trc_csv_get_rows_num_and_max_col(const char *text, int32_t *rows, int32_t *cols)
{
    TRC_FUNC_SCOPE();
    char *copy = TRC_STRDUP(text);
    if (copy == nullptr) {
        trc_set_last_error("Failed to allocate memory for string");
        return TRC_RET_MEM_ERR;
    }
    char *end = trc_csv_replace_char(copy, '\n') - 1;
    for (char *line = copy; line < end; line += strlen(line) + 1) {
        if (!is_skipped_line(line)) {
            int32_t cells = count_cells(line);
            (*rows)++;
            *cols = cells > *cols ? cells : *cols;
        }
    }
    free(copy);
    return TRC_RET_OK;
}

int alloc_rows(trc_csv *csv)
{
    csv->cells = static_cast<char ***>(TRC_CALLOC((size_t(csv->rows) + 1) * sizeof(char **)));
    if (csv->cells == nullptr) {
        trc_set_last_error("Failed to allocate memory for CSV rows");
        return TRC_RET_MEM_ERR;
    }
    for (int32_t r = 0; r < csv->rows; r++) {
        csv->cells[r] = static_cast<char **>(TRC_CALLOC((size_t(csv->cols) + 1) * sizeof(char *)));
        if (csv->cells[r] == nullptr) {
            trc_set_last_error("Failed to allocate memory for CSV row[%u]", static_cast<unsigned>(r));
            return TRC_RET_MEM_ERR;
        }
    }
    return TRC_RET_OK;
}

// Cuts one data line into its row; a cell holding the end marker drops itself and the rest.
int fill_row(trc_csv *csv, int32_t row, char *line)
{
    int32_t cells = count_cells(line);
    char *cell = line;
    trc_csv_replace_char(line, ',');
    for (int32_t c = 0; c < cells && c < csv->cols; c++, cell += strlen(cell) + 1) {
        if (trc_str_trim_cmp(cell, kEndMarker) == 0) {
            break;
        }
        csv->cells[row][c] = TRC_STRDUP(cell);
        if (csv->cells[row][c] == nullptr) {
            trc_set_last_error("Failed to allocate memory for CSV[%u][%u] cell string",
                               static_cast<unsigned>(row), static_cast<unsigned>(c));
            return TRC_RET_MEM_ERR;
        }
    }
    return TRC_RET_OK;
}

int fill_rows(trc_csv *csv, const char *text)
{
    char *copy = TRC_STRDUP(text);
    if (copy == nullptr) {
        trc_set_last_error("Failed to allocate memort for CSV string");
        return TRC_RET_MEM_ERR;
    }
    int rc = TRC_RET_OK;
    int32_t row = 0;
    char *end = trc_csv_replace_char(copy, '\n') - 1;
    for (char *line = copy; rc == TRC_RET_OK && line < end && row < csv->rows; line += strlen(line) + 1) {
        if (*line == '\0') {
            continue;
        }
        char *work = TRC_STRDUP(line);
        if (work == nullptr) {
            trc_set_last_error("Failed to allocate memory for line copy");
            rc = TRC_RET_MEM_ERR;
        } else if (!is_skipped_line(work)) {
            rc = fill_row(csv, row++, work);
        }
        free(work);
    }
    free(copy);
    return rc;
}

}  // namespace

int trc_csv_is_empty_line(const char *line)
{
    while (*line == ',' || trc_is_space(*line)) {
        line++;
    }
    return *line == '\0' || trc_str_trim_cmp(line, kEndMarker) == 0;
}

char *trc_csv_replace_char(char *text, char c)
{
    char *p = text;
    for (; *p != '\0'; p++) {
        if (*p == c) {
            *p = '\0';
        }
    }
    return p + 1;
}

const char *trc_csv_get_cell(const trc_csv *csv, int32_t row, int32_t col)
{
    if (csv == nullptr || row < 0 || row >= csv->rows || col < 0 || col >= csv->cols) {
        return "";
    }
    // Rows are filled from the left, so every entry after a row's last cell is null.
    const char *cell = csv->cells[row][col];
    return cell != nullptr ? cell : "";
}

trc_csv *trc_csv_load_from_string(const char *text)
{
    TRC_FUNC_SCOPE();
    trc_csv *csv = static_cast<trc_csv *>(TRC_CALLOC(sizeof(trc_csv)));
    if (csv == nullptr) {
        trc_set_last_error("Failed to allocate memory for CSV object");
        return nullptr;
    }
    int rc = trc_csv_get_rows_num_and_max_col(text, &csv->rows, &csv->cols);
    if (rc != TRC_RET_OK) {
        trc_set_last_error("Failed to get rows number of CSV string, Reason: %s", trc_get_last_error());
    }
    if (rc == TRC_RET_OK) {
        rc = alloc_rows(csv);
    }
    if (rc == TRC_RET_OK) {
        rc = fill_rows(csv, text);
    }
    if (rc != TRC_RET_OK) {
        trc_csv_destroy(csv);
        return nullptr;
    }
    return csv;
}

trc_csv *trc_csv_load_from_file(const char *path)
{
    TRC_FUNC_SCOPE();
    int64_t size = trc_get_file_size(path);
    if (size <= 0) {
        return nullptr;
    }
    FILE *file = fopen(path, "r");
    if (file == nullptr) {
        trc_set_last_error("Failed to open the CSV file for reading: %s, Reason: %s", path, strerror(errno));
        return nullptr;
    }
    trc_csv *csv = nullptr;
    char *text = static_cast<char *>(TRC_CALLOC(size_t(size) + 1));
    if (text == nullptr) {
        trc_set_last_error("Failed to allocate %u bytes to hold the CSV file(%s) contents",
                           static_cast<unsigned>(size + 1), path);
    } else if (fread(text, 1, size_t(size), file) != size_t(size)) {
        trc_set_last_error("Failed to CSV file (%s) contents, Reason: %s", path,
                           ferror(file) ? strerror(errno) : "unexpected end of file");
    } else {
        csv = trc_csv_load_from_string(text);
    }
    TRC_FREE(text);
    fclose(file);
    return csv;
}

int trc_csv_destroy(trc_csv *csv)
{
    TRC_FUNC_SCOPE();
    if (csv == nullptr) {
        trc_set_last_error("CSV object is not intialized so can't be destoryed");
        return TRC_RET_INVALID_OBJ_ERR;
    }
    for (int32_t r = 0; csv->cells != nullptr && r < csv->rows; r++) {
        for (int32_t c = 0; csv->cells[r] != nullptr && c < csv->cols; c++) {
            free(csv->cells[r][c]);
        }
        free(csv->cells[r]);
    }
    TRC_FREE(csv->cells);
    TRC_FREE(csv);
    return TRC_RET_OK;
}

int trc_csv_print(const trc_csv *csv, FILE *stream)
{
    TRC_FUNC_SCOPE();
    if (csv == nullptr) {
        trc_set_last_error("Can't print uninitialized CSV object");
        return TRC_RET_INVALID_OBJ_ERR;
    }
    for (int32_t r = 0; r < csv->rows; r++) {
        fprintf(stream, "Line[%3d]==>     ", r);
        for (int32_t c = 0; c < csv->cols && csv->cells[r][c] != nullptr; c++) {
            fprintf(stream, "%s,", csv->cells[r][c]);
        }
        fputs("\n", stream);
    }
    return TRC_RET_OK;
}

// The generic CSV reader, on a text and on the same bytes as a file.
#include "tests/fuzz/fuzz_support.h"
#include "tracer/trc_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    trc_csv *csv = trc_csv_load_from_string(text.c_str());
    if (csv != nullptr) {
        for (int32_t row = 0; row <= csv->rows; row++) {
            for (int32_t col = 0; col <= csv->cols; col++) {
                trc_csv_get_cell(csv, row, col);
            }
        }
        trc_csv_destroy(csv);
    }
    std::string path = fuzz::write_file("input.csv", data, size);
    csv = trc_csv_load_from_file(path.c_str());
    trc_csv_destroy(csv);
    return 0;
}

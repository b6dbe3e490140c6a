// Shared by the data model tests: rows as the parameter database hands them to the row constructors
// (column names and values, null standing for SQL NULL), a configuration with parameters the test
// owns, and the message of a call that throws.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "config_model/tlv_config.h"

// The message of the QvrcfgException the call throws, or "ok".
inline std::string outcome(const std::function<void()> &call)
{
    try {
        call();
    } catch (const QvrcfgException &e) {
        return e.getMessage();
    }
    return "ok";
}

// A test starts from a complete row and changes, drops or adds columns.
class Row
{
  public:
    using Column = std::pair<std::string, const char *>;

    explicit Row(std::vector<Column> columns) : columns(std::move(columns)) {}

    Row &set(const std::string &name, const char *value)
    {
        for (Column &c : columns) {
            if (c.first == name) {
                c.second = value;
                return *this;
            }
        }
        columns.emplace_back(name, value);
        return *this;
    }
    Row &drop(const std::string &name)
    {
        for (size_t i = 0; i < columns.size(); i++) {
            if (columns[i].first == name) {
                columns.erase(columns.begin() + static_cast<long>(i));
                break;
            }
        }
        return *this;
    }

    // Builds a T from the row (TlvParam or TlvConfig).
    template <typename T>
    T build() const
    {
        std::vector<const char *> names, values;
        for (const Column &c : columns) {
            names.push_back(c.first.c_str());
            values.push_back(c.second);
        }
        return T(static_cast<int>(columns.size()), values.data(), names.data());
    }

  private:
    std::vector<Column> columns;
};

// A params row with every column, for a scalar UNSIGNED parameter.
inline Row paramRow(const char *name = "p", const char *toolName = "P")
{
    return Row({{"name", name},
                {"tlv_name", "t"},
                {"offset", "0x0.0"},
                {"size", "0x0.8"},
                {"type", "UNSIGNED"},
                {"description", "d"},
                {"version", "0"},
                {"textual_values", nullptr},
                {"sormat_name", toolName},
                {"dependency", nullptr},
                {"valid_bit", nullptr},
                {"temp_vars", nullptr},
                {"min_val", nullptr},
                {"max_val", nullptr},
                {"rule", nullptr},
                {"regex", nullptr},
                {"port", "0"},
                {"supported_from_version", "0"},
                {"array_length", "0"}});
}

// A tlvs row with every column, for a global TLV of 8 bytes.
inline Row tlvRow(const char *name = "t", const char *tlvClass = "0")
{
    return Row({{"name", name},
                {"id", "16"},
                {"cap", "0"},
                {"target", "NIC"},
                {"class", tlvClass},
                {"version", "0"},
                {"size", "8"},
                {"description", "a TLV"},
                {"sormat_name", "T"},
                {"port", "0"}});
}

// A configuration with parameters that the test owns, attached as the database would attach them.
struct TlvFixture {
    explicit TlvFixture(const Row &row) : tlv(row.build<TlvConfig>()) {}
    TlvParam &add(const Row &row)
    {
        params.push_back(std::make_unique<TlvParam>(row.build<TlvParam>()));
        tlv.params.push_back(params.back().get());
        return *params.back();
    }
    TlvConfig tlv;
    std::vector<std::unique_ptr<TlvParam>> params;
};

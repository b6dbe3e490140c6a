// What the layout family tests share: a host record on the heap, its print as a string, the line of a
// print that a label starts and how often a piece stands in it, its wire image, and the loops that
// check a family's own tables of golden prints, lines, counts, wire images and sizes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/layouts/zvl_test_capture.h"

// --- host records ------------------------------------------------------------------------------

// A zero-filled T on the heap: the large host records do not fit on the stack.
template <typename T>
std::unique_ptr<T, void (*)(void *)> zeroed_record()
{
    return {static_cast<T *>(calloc(1, sizeof(T))), free};
}

// The fill that leaves a record zero.
template <typename T>
void nothing(T &)
{
}

// --- prints ------------------------------------------------------------------------------------

// What `write` writes of a zero-filled T after `fill`.
template <typename T>
std::function<std::string()> written(std::function<void(const T *, FILE *)> write,
                                     std::function<void(T &)> fill)
{
    return [write, fill] {
        auto r = zeroed_record<T>();
        fill(*r);
        return zvl_test_capture([&](FILE *fd) { write(r.get(), fd); });
    };
}

// The print at `level` of a zero-filled T after `fill`.
template <typename T>
std::function<std::string()> printed(void (*print)(const T *, FILE *, unsigned),
                                     std::function<void(T &)> fill, unsigned level = 0)
{
    return written<T>([print, level](const T *r, FILE *fd) { print(r, fd, level); }, fill);
}

// The dump of a zero-filled T after `fill`.
template <typename T>
std::function<std::string()> dumped(void (*dump)(const T *, FILE *), std::function<void(T &)> fill)
{
    return written<T>(dump, fill);
}

// What line_of gives of the line it finds: the line from its label on, or the whole line with its tabs.
enum class LineTabs { dropped, kept };
// What stands after the label: a blank, as after a field name, or anything, the label being a prefix.
enum class LabelEnd { blank, anything };

// The printed line that starts with `label` after the indentation, or "" when there is none.
inline std::string line_of(const std::string &text, const std::string &label,
                           LineTabs tabs = LineTabs::dropped, LabelEnd label_end = LabelEnd::blank)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        size_t first = line.find_first_not_of('\t');
        bool starts = first != std::string::npos && line.compare(first, label.size(), label) == 0;
        bool ends = label_end == LabelEnd::anything ||
                    (line.size() > first + label.size() && line[first + label.size()] == ' ');
        if (starts && ends) {
            return tabs == LineTabs::kept ? line : line.substr(first);
        }
        if (end == std::string::npos) {
            break;
        }
        pos = end + 1;
    }
    return {};
}

// How often `piece` stands in `text`, overlapping places counted.
inline size_t count_of(const std::string &text, const std::string &piece)
{
    size_t n = 0;
    for (size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1)) {
        n++;
    }
    return n;
}

struct GoldenCase {
    const char *what;
    std::function<std::string()> print;
    const char *expected;
};

inline void expect_goldens(const std::vector<GoldenCase> &cases)
{
    for (const auto &c : cases) {
        EXPECT_EQ(c.print(), c.expected) << c.what;
    }
}

struct LineCase {
    const char *what;
    std::function<std::string()> print;
    const char *label;
    const char *expected;
};

inline void expect_lines(const std::vector<LineCase> &cases, LineTabs tabs = LineTabs::dropped,
                         LabelEnd label_end = LabelEnd::blank)
{
    for (const auto &c : cases) {
        EXPECT_EQ(line_of(c.print(), c.label, tabs, label_end), c.expected) << c.what;
    }
}

struct CountCase {
    const char *what;
    std::function<std::string()> print;
    const char *piece;
    size_t count;
};

inline void expect_counts(const std::vector<CountCase> &cases)
{
    for (const auto &c : cases) {
        EXPECT_EQ(count_of(c.print(), c.piece), c.count) << c.what;
    }
}

// --- wire images -------------------------------------------------------------------------------

// Bytes of a wire image by offset.
using WireBytes = std::vector<std::pair<size_t, uint8_t>>;

// Packs a zero-filled T after `fill` into the caller's buffer.
template <typename T>
std::function<void(uint8_t *)> packing(void (*pack)(const T *, uint8_t *),
                                       const std::function<void(T &)> &fill)
{
    return [pack, fill](uint8_t *buff) {
        auto r = zeroed_record<T>();
        fill(*r);
        pack(r.get(), buff);
    };
}

// The wire image of a zero-filled T after `fill`, packed over `size` bytes of `background`.
template <typename T>
std::vector<uint8_t> packed(void (*pack)(const T *, uint8_t *), size_t size,
                            const std::function<void(T &)> &fill, uint8_t background = 0)
{
    std::vector<uint8_t> wire(size, background);
    packing<T>(pack, fill)(wire.data());
    return wire;
}

// Every byte of `wire` that is not `fill`, in order.
inline WireBytes differing(const std::vector<uint8_t> &wire, uint8_t fill)
{
    WireBytes out;
    for (size_t i = 0; i < wire.size(); i++) {
        if (wire[i] != fill) {
            out.emplace_back(i, wire[i]);
        }
    }
    return out;
}

// Whether bytes_from lists the zeros among `values` or leaves them out.
enum class Zeros { listed, left_out };

// `values` as the bytes from offset `first` on.
inline WireBytes bytes_from(size_t first, const std::vector<uint8_t> &values, Zeros zeros = Zeros::listed)
{
    WireBytes out;
    for (size_t i = 0; i < values.size(); i++) {
        if (zeros == Zeros::listed || values[i] != 0) {
            out.emplace_back(first + i, values[i]);
        }
    }
    return out;
}

struct WireCase {
    const char *what;
    size_t size;
    uint8_t fill;  // what the buffer holds before pack
    std::function<void(uint8_t *)> pack;
    WireBytes changed;  // every byte that differs from the fill
};

// How a wire case's bytes are held against the image: as the bytes set over the fill (a byte may be
// listed with the fill's own value), or as exactly the bytes that differ from the fill, in order.
enum class WireMatch { set_over_fill, every_difference };

inline void expect_wire(const WireCase &c, WireMatch match = WireMatch::set_over_fill)
{
    std::vector<uint8_t> buff(c.size, c.fill);
    c.pack(buff.data());
    if (match == WireMatch::every_difference) {
        EXPECT_EQ(differing(buff, c.fill), c.changed) << c.what;
        return;
    }
    std::vector<uint8_t> expected(c.size, c.fill);
    for (const auto &b : c.changed) {
        ASSERT_LT(b.first, c.size) << c.what;
        expected[b.first] = b.second;
    }
    EXPECT_EQ(buff, expected) << c.what;
}

// Each case in turn; a case that lists a byte past its buffer stops the test.
inline void expect_wires(const std::vector<WireCase> &cases, WireMatch match = WireMatch::set_over_fill)
{
    for (const auto &c : cases) {
        expect_wire(c, match);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// --- sizes -------------------------------------------------------------------------------------

struct SizeCase {
    const char *what;
    uint32_t size;
    uint32_t expected;
};

inline void expect_sizes(const std::vector<SizeCase> &cases)
{
    for (const auto &c : cases) {
        EXPECT_EQ(c.size, c.expected) << c.what;
    }
}

// Sizes and what they must be, named by their place in the table.
inline void expect_sizes(const std::vector<std::pair<uint32_t, uint32_t>> &sizes)
{
    for (size_t i = 0; i < sizes.size(); i++) {
        EXPECT_EQ(sizes[i].first, sizes[i].second) << "case " << i;
    }
}

// The parser's benchmark, outside the default run: dumps of a realistic mix (short timestamps
// that wrap and arrive out of order), clean and with one event in ten undecodable, parsed by the
// program to a file, to /dev/null and to standard output (a pipe drained by this process), with
// events per second, peak resident size and, under cachegrind where valgrind is installed,
// instructions per event; beside each, the floor of copying the same bytes (`cat` of the dump and
// `dd` of a listing of the same size) and the ratio to it, and the undecodable dump's time over
// the clean one's.
// QTK_PERF_EVENTS lists the sizes (default 1000000,10000000,100000000); the largest size goes
// to /dev/null only, as a listing of it would fill the disk.
// Beside it, the 2 M-event mix against the yardstick, babeltrace2 turning the same events
// (written as a CTF trace) into text, and against the floor of writing the listing as the
// program writes it; see BesideTheYardstick.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/device_node.h"
#include "tracer/trc_event_db.h"
#include "tracer/trc_log.h"
#include "trc_test_dump.h"
#include "trc_test_util.h"

namespace
{

constexpr uint32_t kType = 17;
constexpr uint64_t kFileKindLimit = 10000000;

enum class Target { file, dev_null, std_out };

const char *target_name(Target t)
{
    return t == Target::file ? "file" : t == Target::dev_null ? "/dev/null" : "stdout";
}

// A mix as a unit delivers it: timestamp events 40 to 120 cycles apart, between them 6 to 20
// of the database's events (fields and enumerations) whose short timestamps wrap at 128 and
// arrive slightly out of order, several sharing a cycle; with `undecodable`, every tenth event
// a trace point whose ESN the database does not know. With `printed`, the ordinary events are
// kept there as (cycle, event) too.
void write_mixed_dump(const std::string &path, uint64_t count, bool undecodable,
                      std::vector<std::pair<uint64_t, uint64_t>> *printed = nullptr)
{
    trc_test::DumpSpec d;
    d.device_type = kType;
    d.event_num = int64_t(count);
    std::ofstream out(path, std::ios::binary);
    out << trc_test::dump_bytes(d);
    const uint32_t ids[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x20};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    std::vector<char> block;
    block.reserve(8 << 20);
    auto put = [&](uint64_t e) {
        for (int b = 0; b < 8; b++) {
            block.push_back(char(e >> (8 * b)));
        }
    };
    uint64_t full = 0x100000;
    std::vector<std::pair<uint32_t, uint64_t>> window;  // arrival, cycle
    for (uint64_t i = 0; i < count;) {
        uint32_t gap = 40 + next(81);
        window.clear();
        for (uint32_t n = 6 + next(15); n > 0; n--) {
            // Cycles after the timestamp event before, the odd one repeated; arrival a little late.
            uint64_t cycle =
                full + 1 + (next(4) == 0 && !window.empty() ? window.back().second - full - 1 : next(gap));
            window.push_back({uint32_t(cycle - full) + next(24), cycle});
        }
        std::sort(window.begin(), window.end());
        full += gap;
        for (const auto &w : window) {
            if (i == count) {
                break;
            }
            uint32_t short_ts = uint32_t(w.second) & 0x7f;
            uint64_t e =
                undecodable && i % 10 == 5
                    ? trc_test::make_event(kType, 0x17, short_ts, (uint64_t{5} << 40) | (i & 0xfffc))
                    : trc_test::make_event(kType, ids[(i * 7) % 8], short_ts, i * 0x9e3779b97f4a7c15ull);
            put(e);
            if (printed != nullptr) {
                printed->push_back({w.second, e});
            }
            i++;
        }
        if (i < count) {
            put(trc_test::make_ts_event(kType, 255, full));
            i++;
        }
        if (block.size() >= (8u << 20)) {
            out.write(block.data(), std::streamsize(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), std::streamsize(block.size()));
}

struct Measure {
    int exit_code = -1;
    double seconds = 0;
    long peak_kib = 0;
    uint64_t bytes = 0; /* what reached standard output (through the pipe) */
    std::string err;
};

// Runs the words in `dir` with standard output to `out_fd` (or a drained pipe when -1).
Measure run(const std::string &dir, std::vector<std::string> words, int out_fd)
{
    int pipe_fd[2] = {-1, -1};
    if (out_fd < 0 && pipe(pipe_fd) != 0) {
        return {};
    }
    std::string err = dir + "/.stderr";
    // A child's peak counts the image it was forked from; GNU time, small, forks the program
    // and reports the program's own peak.
    std::string peak = dir + "/.peak";
    bool timed = access("/usr/bin/time", X_OK) == 0;
    if (timed) {
        words.insert(words.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak});
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int fd_err = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd_err < 0 || chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        dup2(out_fd >= 0 ? out_fd : pipe_fd[1], 1);
        dup2(fd_err, 2);
        test_support::exec_words(words, true);
    }
    Measure m;
    if (out_fd < 0) {
        close(pipe_fd[1]);
        std::vector<char> buf(1 << 20);
        ssize_t n;
        while ((n = read(pipe_fd[0], buf.data(), buf.size())) > 0) {
            m.bytes += uint64_t(n);
        }
        close(pipe_fd[0]);
    }
    int status = 0;
    struct rusage ru = {};
    if (pid > 0 && wait4(pid, &status, 0, &ru) == pid && WIFEXITED(status)) {
        m.exit_code = WEXITSTATUS(status);
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_kib = ru.ru_maxrss;
    if (timed) {
        m.peak_kib = atol(trc_test::read_file(peak).c_str());
        unlink(peak.c_str());
    }
    m.err = trc_test::read_file(err);
    unlink(err.c_str());
    return m;
}

// The floor: copying the same bytes with the system's tools, `cat` of the dump and `dd` of a
// listing of the same size to the same kind of target; its seconds.
double copy_floor(const std::string &dir, const std::string &dump, const std::string &listing, Target t)
{
    std::string target = t == Target::file ? dir + "/floor.txt" : "/dev/null";
    std::string script = "cat \"$1\" >/dev/null && dd if=\"$2\" of=\"$3\" bs=1M status=none";
    if (t == Target::std_out) {
        script = "cat \"$1\" >/dev/null && dd if=\"$2\" bs=1M status=none";
    }
    Measure m = run(dir, {"sh", "-c", script, "sh", dump, listing, target}, -1);
    if (t == Target::file) {
        unlink(target.c_str());
    }
    return m.exit_code == 0 ? m.seconds : 0;
}

bool have_valgrind()
{
    return system("valgrind --version >/dev/null 2>&1") == 0;
}

// Instructions of one run to the null device `null_out`, counted by cachegrind.
double instructions(const std::string &dir, const std::string &dump, const std::string &null_out)
{
    std::vector<std::string> words = {"valgrind",
                                      "--tool=cachegrind",
                                      "--cache-sim=no",
                                      "--cachegrind-out-file=/dev/null",
                                      trc_test::trelvik_path(),
                                      "-p",
                                      "-i",
                                      dump,
                                      "-f",
                                      null_out};
    int null_fd = open("/dev/null", O_WRONLY);
    Measure m = run(dir, words, null_fd);
    close(null_fd);
    size_t at = m.err.find("I   refs:");
    if (at == std::string::npos) {
        at = m.err.find("I refs:");
    }
    if (at == std::string::npos) {
        return -1;
    }
    std::string digits;
    for (size_t i = m.err.find(':', at) + 1; i < m.err.size() && m.err[i] != '\n'; i++) {
        if (m.err[i] >= '0' && m.err[i] <= '9') {
            digits += m.err[i];
        }
    }
    return digits.empty() ? -1 : double(std::stoull(digits));
}

std::vector<uint64_t> sizes()
{
    const char *env = getenv("QTK_PERF_EVENTS");
    std::string list = env != nullptr ? env : "1000000,10000000,100000000";
    std::vector<uint64_t> out;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (!item.empty()) {
            out.push_back(std::stoull(item));
        }
    }
    return out;
}

// One line of the table: the run beside the floor of copying its bytes.
void print_row(uint64_t count, bool undecodable, Target t, const Measure &m, uint64_t listing, double floor_s,
               double ipe)
{
    printf("%-10llu %-12s %-10s %12.0f %10.1f %12.1f %8.3f %8.3f %8.2f %10.0f\n",
           static_cast<unsigned long long>(count), undecodable ? "undecodable" : "mixed", target_name(t),
           double(count) / m.seconds, double(m.peak_kib) / 1024.0, double(listing) / 1e6, m.seconds, floor_s,
           floor_s > 0 ? m.seconds / floor_s : 0.0, ipe);
    fflush(stdout);
}

}  // namespace

TEST(TrelvikPerf, MixedDumps)
{
    trc_test::TempDir dir;
    // A null device of the test's own: the machine's is no output for a test to hand out.
    const std::string null_out =
        test_support::make_device_node(dir.file("null"), test_support::DeviceNode::null);
    if (null_out.empty()) {
        GTEST_SKIP() << "no device node can be made in the test's folder";
    }
    bool valgrind = have_valgrind();
    printf("%-10s %-12s %-10s %12s %10s %12s %8s %8s %8s %10s\n", "events", "mix", "target", "events/s",
           "peak MiB", "listing MB", "s", "floor s", "x floor", "instr/ev");
    for (uint64_t count : sizes()) {
        // Seconds of the clean mix by target, for the ratio of the undecodable one to it.
        double clean_s[3] = {0, 0, 0};
        for (bool undecodable : {false, true}) {
            std::string dump = dir.file("mix.trc");
            write_mixed_dump(dump, count, undecodable);
            double ipe = -1;
            if (valgrind && count <= 1000000) {
                double ins = instructions(dir.path(), dump, null_out);
                ipe = ins < 0 ? -1 : ins / double(count);
            }
            // The listing of the file run stays for the floors of the other targets.
            std::string listing_path = dir.file("listing.txt");
            uint64_t listing = 0;
            for (Target t : {Target::file, Target::dev_null, Target::std_out}) {
                if (count > kFileKindLimit && t != Target::dev_null) {
                    continue;
                }
                std::vector<std::string> words = {trc_test::trelvik_path(), "-p", "-i", dump};
                if (t == Target::file) {
                    words.insert(words.end(), {"-f", listing_path});
                } else if (t == Target::dev_null) {
                    words.insert(words.end(), {"-f", null_out});
                }
                Measure m = run(dir.path(), words, -1);
                ASSERT_EQ(0, m.exit_code) << m.err;
                if (t == Target::file) {
                    struct stat st = {};
                    stat(listing_path.c_str(), &st);
                    listing = uint64_t(st.st_size);
                }
                double floor_s = listing > 0 ? copy_floor(dir.path(), dump, listing_path, t) : 0;
                print_row(count, undecodable, t, m, listing, floor_s, ipe);
                double &clean = clean_s[int(t)];
                if (!undecodable) {
                    clean = m.seconds;
                } else if (clean > 0) {
                    printf("%-10llu %-12s %-10s undecodable / clean: %.2f\n",
                           static_cast<unsigned long long>(count), "", target_name(t), m.seconds / clean);
                }
            }
            unlink(listing_path.c_str());
            unlink(dump.c_str());
        }
    }
}

namespace
{

// ---- The yardstick: the same events as a CTF trace for babeltrace2 ----------------------------

constexpr uint64_t kYardstickEvents = 2000000;
constexpr int kRounds = 5;

// A name as a TSDL identifier; the leading underscore, which babeltrace2 drops when it prints,
// keeps names such as "size" or "align" clear of the language's words.
std::string ctf_identifier(const std::string &name, size_t index)
{
    std::string id = "_";
    for (char c : name) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        id += word ? c : '_';
    }
    return id.size() > 1 ? id : "_field" + std::to_string(index);
}

std::string ctf_quoted(const char *text)
{
    std::string q = "\"";
    for (const char *c = text; *c != '\0'; c++) {
        if (*c == '"' || *c == '\\') {
            q += '\\';
        }
        q += *c;
    }
    return q + "\"";
}

// The fields an event of `id` prints, in the database's order (the plain variant).
const trc_esn &fields_of(const trc_event_db *db, uint32_t id)
{
    return db->events[id]->cr_cf[0].data_choosers[0].esns[0];
}

std::string ctf_field_type(const trc_event_field &f)
{
    std::string integer = "integer { size = " + std::string(f.len > 32 ? "64" : "32") +
                          "; align = 8; signed = false; base = 16; }";
    if (f.enum_type == nullptr) {
        return integer;
    }
    std::string e = "enum : " + integer + " {";
    for (uint32_t v = 0; v < f.enum_type->values_num; v++) {
        const trc_enum_value &value = f.enum_type->values[v];
        e += std::string(v == 0 ? " " : ", ") + ctf_quoted(value.name) + " = " + std::to_string(value.value);
    }
    return e + " }";
}

// The trace's metadata: one stream of events with a cycle-count timestamp and, per event class,
// the database's name and fields.
std::string ctf_metadata(const trc_event_db *db, const std::vector<uint32_t> &ids, uint32_t freq_mhz)
{
    std::string m = "/* CTF 1.8 */\n\n";
    m += "typealias integer { size = 8; align = 8; signed = false; } := uint8_t;\n";
    m += "typealias integer { size = 32; align = 8; signed = false; } := uint32_t;\n";
    m += "typealias integer { size = 64; align = 8; signed = false; } := uint64_t;\n\n";
    m += "trace {\n\tmajor = 1;\n\tminor = 8;\n\tbyte_order = le;\n";
    m += "\tpacket.header := struct { uint32_t magic; uint32_t stream_id; };\n};\n\n";
    m += "clock {\n\tname = cycles;\n\tfreq = " + std::to_string(uint64_t(freq_mhz) * 1000000) + ";\n};\n\n";
    m += "typealias integer { size = 64; align = 8; signed = false; map = clock.cycles.value; } := "
         "cycles_t;\n\n";
    m += "stream {\n\tid = 0;\n";
    m += "\tpacket.context := struct { uint64_t content_size; uint64_t packet_size; };\n";
    m += "\tevent.header := struct { uint8_t id; cycles_t timestamp; };\n};\n";
    for (size_t c = 0; c < ids.size(); c++) {
        const trc_esn &esn = fields_of(db, ids[c]);
        m += "\nevent {\n\tname = " + ctf_quoted(db->events[ids[c]]->print_name) + ";\n";
        m += "\tid = " + std::to_string(c) + ";\n\tstream_id = 0;\n\tfields := struct {\n";
        for (uint32_t f = 0; f < esn.fields_num; f++) {
            m += "\t\t" + ctf_field_type(esn.fields[f]) + " " + ctf_identifier(esn.fields[f].name, f) + ";\n";
        }
        m += "\t};\n};\n";
    }
    return m;
}

template <typename T>
void put_le(std::string &out, T v)
{
    for (size_t b = 0; b < sizeof(T); b++) {
        out += char(uint64_t(v) >> (8 * b));
    }
}

// The printed events of the mix, in the order the listing shows them, as one packet of a CTF
// stream: each its class, its cycle and the values of its fields as the listing decodes them.
void write_ctf_trace(const std::string &dir, const trc_event_db *db,
                     std::vector<std::pair<uint64_t, uint64_t>> printed)
{
    std::stable_sort(printed.begin(), printed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    const trc_test::EventBits bits = trc_test::bits_of_type(kType);
    std::vector<uint32_t> ids;
    std::map<uint32_t, uint8_t> class_of;
    std::string events;
    events.reserve(printed.size() * 32);
    for (const auto &p : printed) {
        uint32_t id = uint32_t(p.second >> bits.id_offset) & 0xff;
        auto found = class_of.find(id);
        if (found == class_of.end()) {
            found = class_of.emplace(id, uint8_t(ids.size())).first;
            ids.push_back(id);
        }
        put_le(events, found->second);
        put_le(events, p.first);
        const trc_esn &esn = fields_of(db, id);
        uint64_t data = (p.second >> bits.data_offset) & trc_test::mask(bits.data_width);
        for (uint32_t f = 0; f < esn.fields_num; f++) {
            const trc_event_field &field = esn.fields[f];
            uint64_t value = (data >> field.offset) & trc_test::mask(field.len);
            if (field.len > 32) {
                put_le(events, value);
            } else {
                put_le(events, uint32_t(value));
            }
        }
    }
    std::string packet;
    const uint64_t header_bytes = 4 + 4 + 8 + 8;
    put_le(packet, uint32_t{0xc1fc1fc1});
    put_le(packet, uint32_t{0});
    put_le(packet, (header_bytes + events.size()) * 8);
    put_le(packet, (header_bytes + events.size()) * 8);
    mkdir(dir.c_str(), 0700);
    trc_test::write_file(dir + "/stream", packet + events);
    trc_test::write_file(dir + "/metadata", ctf_metadata(db, ids, trc_test::DumpSpec().dev_freq));
}

struct Timing {
    std::vector<double> seconds;
    long peak_kib = 0;
    double best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double median() const
    {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

void add_run(Timing *t, const Measure &m)
{
    t->seconds.push_back(m.seconds);
    t->peak_kib = std::max(t->peak_kib, m.peak_kib);
}

void print_timing(const char *what, const Timing &t, uint64_t bytes)
{
    printf("%-34s %8.3f %9.3f %9.1f %11.1f\n", what, t.best(), t.median(), double(t.peak_kib) / 1024.0,
           double(bytes) / 1e6);
}

uint64_t file_size(const std::string &path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

}  // namespace

// trelvik beside the yardstick, side by side in one run: the 2 M-event mix parsed to a file;
// babeltrace2 turning the same printed events, written as a CTF trace, into text in a file (in
// cycles and without deltas, as the listing shows them); and the floor of reading the dump and
// writing a listing-sized file, synced and renamed through a file beside it (as a dump is
// written; the listing is renamed without the sync) and as a plain copy. Each is the best of five rounds that
// take turns.
TEST(TrelvikPerf, BesideTheYardstick)
{
    // QTK_PERF_DIR names the folder whose disk the files go to (default /tmp).
    const char *where = getenv("QTK_PERF_DIR");
    test_support::TempDir dir(std::string(where != nullptr ? where : "/tmp") + "/trelvik-perf-XXXXXX");
    trc_run_log_init(dir.file("trc_run.log").c_str());
    trc_event_db *db = trc_event_db_load_csv(kType, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(nullptr, db);
    std::string dump = dir.file("mix.trc");
    std::vector<std::pair<uint64_t, uint64_t>> printed;
    write_mixed_dump(dump, kYardstickEvents, false, &printed);
    std::string trace = dir.file("ctf");
    write_ctf_trace(trace, db, printed);
    trc_event_db_destroy(db);
    bool yardstick = system("babeltrace2 --version >/dev/null 2>&1") == 0;
    if (!yardstick) {
        printf("babeltrace2 is not installed (tools/install-deps.sh installs it): no yardstick\n");
    }
    std::string listing = dir.file("listing.txt");
    std::string bt_text = dir.file("bt2.txt");
    std::string floor_file = dir.file("floor.txt");
    const std::string synced_floor =
        "cat \"$1\" >/dev/null && dd if=\"$2\" of=\"$3.tmp\" bs=1M conv=fsync status=none && mv \"$3.tmp\" "
        "\"$3\"";
    const std::string plain_copy = "cat \"$1\" >/dev/null && dd if=\"$2\" of=\"$3\" bs=1M status=none";
    Timing ours, theirs, synced, copy;
    uint64_t listing_bytes = 0;
    uint64_t bt_bytes = 0;
    for (int round = 0; round < kRounds; round++) {
        unlink(listing.c_str());
        Measure m = run(dir.path(), {trc_test::trelvik_path(), "-p", "-i", dump, "-f", listing}, -1);
        ASSERT_EQ(0, m.exit_code) << m.err;
        add_run(&ours, m);
        listing_bytes = file_size(listing);
        if (yardstick) {
            unlink(bt_text.c_str());
            m = run(
                dir.path(),
                {"sh", "-c", "babeltrace2 --clock-cycles --no-delta \"$1\" >\"$2\"", "sh", trace, bt_text},
                -1);
            ASSERT_EQ(0, m.exit_code) << m.err;
            add_run(&theirs, m);
            bt_bytes = file_size(bt_text);
            unlink(bt_text.c_str());
        }
        for (auto *floor : {&synced, &copy}) {
            unlink(floor_file.c_str());
            m = run(
                dir.path(),
                {"sh", "-c", floor == &synced ? synced_floor : plain_copy, "sh", dump, listing, floor_file},
                -1);
            ASSERT_EQ(0, m.exit_code) << m.err;
            add_run(floor, m);
        }
        unlink(floor_file.c_str());
    }
    printf("%llu events (%zu printed), best of %d rounds\n",
           static_cast<unsigned long long>(kYardstickEvents), printed.size(), kRounds);
    printf("%-34s %8s %9s %9s %11s\n", "", "best s", "median s", "peak MiB", "output MB");
    print_timing("trelvik -p -f FILE", ours, listing_bytes);
    if (yardstick) {
        print_timing("babeltrace2 > FILE", theirs, bt_bytes);
    }
    print_timing("floor: dump read, file synced", synced, listing_bytes);
    print_timing("floor: dump read, file copied", copy, listing_bytes);
    if (yardstick) {
        printf("babeltrace2 / trelvik      : %6.2f (best), %6.2f (median)\n", theirs.best() / ours.best(),
               theirs.median() / ours.median());
    }
    printf("trelvik / floor (synced)   : %6.2f (best), %6.2f (median)\n", ours.best() / synced.best(),
           ours.median() / synced.median());
    printf("trelvik / floor (copied)   : %6.2f (best), %6.2f (median)\n", ours.best() / copy.best(),
           ours.median() / copy.median());
    unlink(listing.c_str());
    unlink(dump.c_str());
    unlink((trace + "/stream").c_str());
    unlink((trace + "/metadata").c_str());
    rmdir(trace.c_str());
    unlink(dir.file("trc_run.log").c_str());
}

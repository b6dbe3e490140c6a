/*
 * Checks how a dump is written to a file, loaded whole, read in windows and printed, down to byte
 * offsets and exact error texts. Dumps to be saved come from new_dump; files to be read are mostly
 * written from a DumpSpec, which can also describe headers that disagree with their contents. The
 * whole-file loader and the windowed reader must accept the same files and fail with the same
 * messages, so several tests run both on one file. A reader is opened together with its dump,
 * drained until a window is empty or an error comes, then closed before the dump is destroyed.
 * Files live in a temporary folder that belongs to the test.
 */
#include "tracer/trc_dump.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tracer/trc_error.h"
#include "trc_test_dump.h"
#include "trc_test_util.h"

namespace
{

using trc_test::DumpSpec;

class TrcDump : public testing::Test
{
  protected:
    std::string path() const { return dir_.file("t.trc"); }
    // Writes over the file at path() and loads it back. The caller destroys the dump it gets; null
    // means the load was refused and the reason is in the last error.
    trc_dump *load(const DumpSpec &spec)
    {
        trc_test::write_dump(path(), spec);
        return trc_dump_load_file(path().c_str());
    }
    trc_test::TempDir dir_;
};

// A filled dump object as the collector builds it.
trc_dump *new_dump(uint32_t events)
{
    // Zeroed memory leaves the fields not set below at 0, among them the version and
    // is_cr_cf_included. A printout of such a dump therefore shows version 0.0 until it has been
    // saved and loaded.
    trc_dump *dump = static_cast<trc_dump *>(calloc(1, sizeof(trc_dump)));
    dump->header.dev_freq = 1250;
    dump->header.qvr_device_type = 18;
    dump->header.event_num = events;
    dump->header.chunk_size = 8;
    dump->header.ts_event_id = 255;
    dump->header.trc_mode = 1;
    dump->header.mem_mode = 3;
    dump->header.is_dynamic_db = 1;
    // The extra element keeps the allocation non-empty when events is 0, where calloc might return
    // null.
    dump->events = static_cast<trc_event *>(calloc(events + 1, sizeof(trc_event)));
    for (uint32_t i = 0; i < events; i++) {
        // The index is added to a value ending in 00, so event 2 ends in 02 and event 32 in 20. A
        // lost or swapped event shows at once.
        dump->events[i].value = 0x1122334455667700ull + i;
    }
    // The size of 65 is 64 characters and the terminator. The longest hash fills its slot
    // completely, while the one at 255 is short and sits in the last slot.
    snprintf(dump->dynamic_header.events_mapping[33].hash, 65, "%s", std::string(64, 'h').c_str());
    snprintf(dump->dynamic_header.events_mapping[255].hash, 65, "%s", "last");
    return dump;
}

TEST_F(TrcDump, SaveThenLoadKeepsEveryField)
{
    trc_dump *dump = new_dump(3);
    dump->header.is_cr_cf_included = 1;
    dump->cr_cf_values[0] = 7;
    dump->cr_cf_values[4095] = 0xa5a5a5a5;
    ASSERT_EQ(0, trc_dump_save_file(dump, path().c_str()));

    std::string bytes = trc_test::read_file(path());
    // 16448 is a 64-byte header and 256 hash slots of 64 bytes; 16384 is 4096 chooser values of 4
    // bytes; 24 is three events of 8 bytes.
    ASSERT_EQ(16448u + 16384u + 24u, bytes.size());
    EXPECT_EQ(std::string("Qvr\0", 4), bytes.substr(0, 4));
    // Version numbers are stored with the high byte first: 00 00 1f 90 is 8080. The dump in memory
    // had version 0.0, so these come from the save.
    EXPECT_EQ(std::string("\x00\x00\x00\x02\x00\x00\x1f\x90", 8), bytes.substr(16, 8));
    EXPECT_EQ(0x01, bytes[50]);
    EXPECT_EQ(0x31, bytes[51]);
    // Slot 33 starts at 64 + 64 * 33 = 2176. All 64 bytes are taken by the hash, which leaves no
    // room for a terminator in the file.
    EXPECT_EQ(std::string(64, 'h'), bytes.substr(64 + 64 * 33, 64));
    EXPECT_EQ(std::string("\x00\x00\x00\x07", 4), bytes.substr(16448, 4));
    // Events are stored low byte first, unlike the header and the chooser values:
    // 0x1122334455667700 begins with 00 77.
    EXPECT_EQ(std::string("\x00\x77\x66\x55\x44\x33\x22\x11", 8), bytes.substr(16448 + 16384, 8));

    trc_dump *loaded = trc_dump_load_file(path().c_str());
    ASSERT_NE(nullptr, loaded) << trc_get_last_error();
    EXPECT_STREQ("Qvr", loaded->header.signature);
    EXPECT_EQ(2u, loaded->header.ver_major);
    EXPECT_EQ(8080u, loaded->header.ver_minor);
    EXPECT_EQ(1250u, loaded->header.dev_freq);
    EXPECT_EQ(18u, loaded->header.qvr_device_type);
    EXPECT_EQ(3u, loaded->header.event_num);
    EXPECT_EQ(1u, loaded->header.trc_mode);
    EXPECT_EQ(3u, loaded->header.mem_mode);
    EXPECT_EQ(1u, loaded->header.is_dynamic_db);
    // The comparison also needs the loader to end the text itself, because the file holds no
    // terminator for a hash of full length.
    EXPECT_EQ(std::string(64, 'h'), loaded->dynamic_header.events_mapping[33].hash);
    EXPECT_STREQ("last", loaded->dynamic_header.events_mapping[255].hash);
    EXPECT_EQ(7u, loaded->cr_cf_values[0]);
    EXPECT_EQ(0xa5a5a5a5u, loaded->cr_cf_values[4095]);
    EXPECT_EQ(0x1122334455667702ull, loaded->events[2].value);
    // The call is given only an event, so the loaded event must lead to the device type of its
    // dump without the header being passed.
    EXPECT_EQ(18u, trc_event_get_device_type(&loaded->events[0]));
    trc_dump_destroy(loaded);
    trc_dump_destroy(dump);
}

TEST_F(TrcDump, ChooserSectionAndHashesFollowTheHeader)
{
    DumpSpec spec;
    spec.events = {trc_test::make_event(17, 0x10, 1, 2)};
    spec.hashes = {{40, "ignored without the dynamic flag"}};
    trc_dump *dump = load(spec);
    ASSERT_NE(nullptr, dump) << trc_get_last_error();
    EXPECT_STREQ("", dump->dynamic_header.events_mapping[40].hash);
    // The file ends after one event of 8 bytes: without the chooser flag in this version, no
    // chooser section lies between the hashes and the events.
    EXPECT_EQ(16448u + 8u, trc_test::read_file(path()).size());
    trc_dump_destroy(dump);

    // Older files always carry the section, whatever the flag says.
    for (uint32_t minor : {0u, 8000u, 8079u}) {
        spec.ver_minor = minor;
        spec.ver_major = minor == 0 ? 1 : 2;
        spec.cr_cf = {9, 8};
        dump = load(spec);
        ASSERT_NE(nullptr, dump) << trc_get_last_error();
        EXPECT_EQ(8u, dump->cr_cf_values[1]);
        // The event lies behind the chooser section. A loader that went by the flag alone would
        // read chooser bytes as the event.
        EXPECT_EQ(spec.events[0], dump->events[0].value);
        trc_dump_destroy(dump);
    }
}

TEST_F(TrcDump, NonRegularInputIsReadAsItArrives)
{
    std::string fifo = dir_.file("pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    DumpSpec spec;
    spec.events = {1, 2, 3};
    // The header promises far more events than the pipe delivers. A pipe has no size to compare
    // with beforehand, so the shortage can show only while reading.
    spec.event_num = 0xffffffff;
    // Opening a FIFO for writing blocks until the other end is opened for reading, so the writer
    // needs a thread of its own.
    std::thread writer([&] { trc_test::write_file(fifo, trc_test::dump_bytes(spec)); });
    trc_dump *dump = trc_dump_load_file(fifo.c_str());
    writer.join();
    EXPECT_EQ(nullptr, dump);
    EXPECT_STREQ("Failed to read event[3] from dump file (8 bytes), Reason: unexpected end of file",
                 trc_get_last_error());
}

TEST_F(TrcDump, OpenFailure)
{
    EXPECT_EQ(nullptr, trc_dump_load_file(dir_.file("missing").c_str()));
    EXPECT_EQ("Failed to open the dump file for reading: " + dir_.file("missing") +
                  ", Reason: No such file or directory",
              trc_get_last_error());
}

TEST_F(TrcDump, ASaveWithoutEventsTouchesNothing)
{
    trc_test::write_file(path(), "earlier dump");
    trc_dump *dump = new_dump(0);
    // The refusal has to come before the file is opened, since opening for writing would already
    // have emptied it.
    EXPECT_EQ(3, trc_dump_save_file(dump, path().c_str()));
    EXPECT_STREQ("Number of events is: 0", trc_get_last_error());
    EXPECT_EQ("earlier dump", trc_test::read_file(path()));
    trc_dump_destroy(dump);
}

// A failed save leaves what the file took (its earlier content went when the writing began) and
// nothing beside it; a path that cannot be opened leaves everything as it was.
TEST_F(TrcDump, AFailedSaveLeavesThePartialFile)
{
    trc_test::write_file(path(), "earlier dump");
    // 5000 events make 16448 + 40000 = 56448 bytes, well over the limit of 20000 set below, so the
    // write breaks off among the events.
    trc_dump *dump = new_dump(5000);
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    struct rlimit small = saved;
    // Only the soft limit is lowered, which lets the process raise it again afterwards.
    small.rlim_cur = 20000;
    // By default SIGXFSZ ends the process. With the signal ignored, the write past the limit
    // returns an error that the save can report.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    int rc = trc_dump_save_file(dump, path().c_str());
    // The limit and the handler are restored before any check, so a failing check cannot leave
    // them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(3, rc);
    // Just the start of the message is compared; the event number in it depends on how the writing
    // is buffered.
    EXPECT_EQ(0u, std::string(trc_get_last_error()).find("Failed to write event[")) << trc_get_last_error();
    EXPECT_EQ(20000u, trc_test::read_file(path()).size());

    mkdir(dir_.file("busy").c_str(), 0700);
    trc_test::write_file(dir_.file("busy/inside"), "x");
    EXPECT_EQ(3, trc_dump_save_file(dump, dir_.file("busy").c_str()));
    EXPECT_EQ("Failed to open the dump file for writing: " + dir_.file("busy") + ", Reason: Is a directory",
              trc_get_last_error());
    EXPECT_EQ("x", trc_test::read_file(dir_.file("busy/inside")));
    EXPECT_EQ(3, trc_dump_save_file(dump, dir_.file("no/such/dir/t.trc").c_str()));
    EXPECT_EQ("Failed to open the dump file for writing: " + dir_.file("no/such/dir/t.trc") +
                  ", Reason: No such file or directory",
              trc_get_last_error());
    // With -A, ls also lists names that begin with a dot, so a leftover helper file of any name
    // would appear. The sorted listing must hold just the two entries made here.
    std::string listing;
    FILE *ls = popen(("ls -A '" + dir_.path() + "'").c_str(), "r");
    char line[256];
    while (fgets(line, sizeof(line), ls) != nullptr) {
        listing += line;
    }
    pclose(ls);
    EXPECT_EQ("busy\nt.trc\n", listing);

    // The same save with room to write replaces the file.
    ASSERT_EQ(0, trc_dump_save_file(dump, path().c_str()));
    EXPECT_EQ(16448u + 5000u * 8u, trc_test::read_file(path()).size());
    trc_dump_destroy(dump);
}

TEST_F(TrcDump, PrintoutsAndTexts)
{
    // 33 events are the fewest whose last index, 32, starts a second round of the modulo-32
    // column.
    trc_dump *dump = new_dump(33);
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    EXPECT_EQ(0, trc_dump_print(dump, stream));
    // The buffer of open_memstream is complete only after a flush or a close, and then belongs to
    // the caller, who frees it.
    fclose(stream);
    std::string out(text);
    free(text);
    EXPECT_EQ(0u, out.find("Dump Header:\n------------\nTRC dump version                 : 0.0\n"
                           "Device frequency                 : 0x4e2 (1250)\n"
                           "Quorvane device type             : 0x12 (hv6)\n"
                           "Events Num                       : 33\n\n\nEvents:\n-------\n"
                           "    0 (%32 =  0) 0x1122334455667700\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("   32 (%32 =  0) 0x1122334455667720\n"));

    trc_test::FullStream full;
    // Without such a stream this part is skipped with a note, so the test still passes where
    // device nodes cannot be made.
    if (full.file == nullptr) {
        printf("not run: a print to a full device: no device node can be made in the test's folder\n");
    } else {
        EXPECT_EQ(5, trc_dump_print(dump, full.file));
        EXPECT_STREQ(
            "Error while printing dump to output stream, Reason: Error while printing dump header to output "
            "stream",
            trc_get_last_error());
    }
    trc_dump_destroy(dump);
    EXPECT_EQ(1, trc_dump_destroy(nullptr));

    const char *modes[] = {"Fifo Mode",    "Memory Mode",  "Network Mode", "Unknown Mode",
                           "Unknown Mode", "Unknown Mode", "Unknown Mode", "Unknown Mode"};
    const char *access[] = {"OB GW Access",       "Memory Access MEM",  "Memory Access DMEM",
                            "Memory Access FMEM", "Memory Access VMEM", "Memory Access UDRIVER_MEM",
                            "Unknown Access",     "Unknown Access"};
    // The loop goes past the named values: modes from 3 on and accesses from 6 on must give the
    // unknown text.
    for (uint32_t v = 0; v < 8; v++) {
        EXPECT_STREQ(modes[v], trc_trace_mode_str(v));
        EXPECT_STREQ(access[v], TRC_MEM_access_str(v));
    }
}

// Every event of a dump read through the reader, window by window.
std::vector<uint64_t> read_all(trc_dump_reader *reader, uint32_t window, int *rc)
{
    // Values are copied out window by window, so the result does not depend on what the reader
    // does with a window later. On an error the events gathered until then are still returned, and
    // rc tells the caller why the reading stopped.
    std::vector<uint64_t> out;
    for (;;) {
        const trc_event *events = nullptr;
        uint32_t count = 0;
        *rc = trc_dump_reader_next(reader, window, &events, &count);
        if (*rc != 0 || count == 0) {
            return out;
        }
        EXPECT_LE(count, window);
        for (uint32_t i = 0; i < count; i++) {
            out.push_back(events[i].value);
        }
    }
}

TEST_F(TrcDump, TheReaderHandsOutTheEventsInWindows)
{
    DumpSpec spec;
    spec.cr_cf = {0, 9};
    for (uint64_t i = 0; i < 1000; i++) {
        // The products wrap around 64 bits for larger i, which is defined for unsigned numbers,
        // and remain distinct over the 1000 events.
        spec.events.push_back(0x0102030405060708ull * (i + 1));
    }
    trc_test::write_dump(path(), spec);
    // The sizes cover a remainder (1000 = 142 * 7 + 6), an even division (125 * 8), a single event
    // left over (999), an exact fit and a window larger than the dump.
    for (uint32_t window : {1u, 7u, 8u, 999u, 1000u, 4096u}) {
        trc_dump_reader *reader = nullptr;
        trc_dump *dump = trc_dump_open_file(path().c_str(), &reader);
        ASSERT_NE(nullptr, dump) << trc_get_last_error();
        // Opening a regular file reads the header and chooser values but no events; those are
        // handed out by the reader.
        EXPECT_EQ(nullptr, dump->events);
        EXPECT_EQ(9u, dump->cr_cf_values[1]);
        int rc = -1;
        EXPECT_EQ(spec.events, read_all(reader, window, &rc)) << window;
        EXPECT_EQ(0, rc);
        trc_dump_reader_close(reader);
        trc_dump_destroy(dump);
    }
}

TEST_F(TrcDump, TheReaderChecksAsTheLoaderDoes)
{
    DumpSpec good;
    good.events = {1, 2, 3};
    // Every spec differs from the good one in a single field, so the refusal can be traced to it.
    // The good dump holds three events, while the header claims 5, 2 or 0.
    DumpSpec short_dump = good;
    short_dump.event_num = 5;
    DumpSpec long_dump = good;
    long_dump.event_num = 2;
    DumpSpec empty = good;
    empty.event_num = 0;
    DumpSpec no_chunk = good;
    no_chunk.chunk_size = 0;
    DumpSpec bad_signature = good;
    bad_signature.signature = std::string("Xyz\0", 4);
    for (const DumpSpec &spec : {short_dump, long_dump, empty, no_chunk, bad_signature}) {
        EXPECT_EQ(nullptr, load(spec));
        // The text is copied because the next call replaces the last error.
        std::string expected = trc_get_last_error();
        trc_dump_reader *reader = nullptr;
        EXPECT_EQ(nullptr, trc_dump_open_file(path().c_str(), &reader));
        EXPECT_EQ(nullptr, reader);
        EXPECT_EQ(expected, trc_get_last_error());
    }
    trc_dump_reader *reader = nullptr;
    EXPECT_EQ(nullptr, trc_dump_open_file(dir_.file("missing").c_str(), &reader));
    EXPECT_EQ("Failed to open the dump file for reading: " + dir_.file("missing") +
                  ", Reason: No such file or directory",
              trc_get_last_error());
}

TEST_F(TrcDump, TheReaderReportsADumpCutShortWhileReading)
{
    DumpSpec spec;
    spec.events = std::vector<uint64_t>(10000, 0x42);
    trc_test::write_dump(path(), spec);
    trc_dump_reader *reader = nullptr;
    trc_dump *dump = trc_dump_open_file(path().c_str(), &reader);
    ASSERT_NE(nullptr, dump);
    struct stat st;
    ASSERT_EQ(0, stat(path().c_str(), &st));
    // The file shrinks after the open, so a size check made while opening has already passed. 5000
    // of the 10000 events remain.
    ASSERT_EQ(0, truncate(path().c_str(), st.st_size - 8 * 5000));
    int rc = 0;
    // 156 windows of 32 give 4992 events. The next one would need events 4992 to 5023, so it fails
    // as a whole, and the eight still present are not handed out, though the message names event
    // 5000.
    EXPECT_EQ(4992u, read_all(reader, 32, &rc).size());
    EXPECT_EQ(5, rc);
    EXPECT_STREQ("Failed to read event[5000] from dump file (8 bytes), Reason: unexpected end of file",
                 trc_get_last_error());
    trc_dump_reader_close(reader);
    trc_dump_destroy(dump);
}

TEST_F(TrcDump, TheReaderLoadsNonRegularInputWhole)
{
    std::string fifo = dir_.file("pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    DumpSpec spec;
    spec.events = {1, 2, 3};
    std::thread writer([&] { trc_test::write_file(fifo, trc_test::dump_bytes(spec)); });
    trc_dump_reader *reader = nullptr;
    trc_dump *dump = trc_dump_open_file(fifo.c_str(), &reader);
    // Joined before the assertion: ASSERT leaves the function on failure, and destroying a
    // joinable thread would end the process.
    writer.join();
    ASSERT_NE(nullptr, dump) << trc_get_last_error();
    // A pipe cannot be sized or read again, so its events are in memory after the open. The reader
    // then serves them as windows of two and one.
    ASSERT_NE(nullptr, dump->events);
    int rc = -1;
    EXPECT_EQ(spec.events, read_all(reader, 2, &rc));
    EXPECT_EQ(0, rc);
    trc_dump_reader_close(reader);
    trc_dump_destroy(dump);

    // Cut short, it fails at once with the loader's message.
    spec.event_num = 0xffffffff;
    std::thread writer2([&] { trc_test::write_file(fifo, trc_test::dump_bytes(spec)); });
    EXPECT_EQ(nullptr, trc_dump_open_file(fifo.c_str(), &reader));
    writer2.join();
    EXPECT_STREQ("Failed to read event[3] from dump file (8 bytes), Reason: unexpected end of file",
                 trc_get_last_error());
}

}  // namespace

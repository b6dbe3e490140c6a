#include "tracer/trc_cmdline.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

enum arg_kind {
    KIND_HELP,
    KIND_FLAG,
    KIND_TEXT,
    KIND_LONG,
    KIND_CHOICE,      /* keeps the index of the value */
    KIND_TEXT_CHOICE, /* keeps the full listed text */
};

enum arg_group { GROUP_NONE, GROUP_COLLECT, GROUP_PARSE };

constexpr size_t kNoField = static_cast<size_t>(-1);
// What --input reads when it is not given.
const char kDefaultInput[] = "trelvik.trc";

struct option_row {
    char short_name; /* 0 for a long-only option */
    const char *long_name;
    arg_kind kind;
    arg_group group;
    const char *const *choices;
    size_t choice_count;
    size_t value; /* offsets into trc_cmdline_args */
    size_t orig;
    size_t given;
    const char *heading; /* help lines printed before the entry */
    const char *help;    /* the entry, or null for none */
};

const char *const kModeValues[] = {"FIFO", "MEM"};
const char *const kMemAccessValues[] = {"OB_GW", "MEM", "DMEM", "FMEM", "VMEM", "UDRIVER"};
const char *const kTsFormatValues[] = {"hex", "dec"};

#define ARGS_OFFSET(field) offsetof(trc_cmdline_args, field)
#define FLAG_FIELDS(name) ARGS_OFFSET(name##_flag), kNoField, ARGS_OFFSET(name##_given)
#define ARG_FIELDS(name) ARGS_OFFSET(name##_arg), ARGS_OFFSET(name##_orig), ARGS_OFFSET(name##_given)
#define NO_CHOICES nullptr, 0
#define CHOICES(table) table, sizeof(table) / sizeof(table[0])

const char kCollectHeading[] = "----------------------------------------------------\n\n Mode: CollectMode\n";
const char kParseHeading[] = "\n Mode: ParseMode\n";

// Order of the record, of the help and of the group check.
const option_row kOptions[] = {
    {'h', "help", KIND_HELP, GROUP_NONE, NO_CHOICES, kNoField, kNoField, ARGS_OFFSET(help_given), nullptr,
     "  -h, --help                    Print help and exit\n"},
    {'v', "version", KIND_FLAG, GROUP_NONE, NO_CHOICES, FLAG_FIELDS(version), nullptr,
     "  -v, --version                 Print version  (default=off)\n"},
    {'p', "parse", KIND_FLAG, GROUP_NONE, NO_CHOICES, FLAG_FIELDS(parse), nullptr,
     "  -p, --parse                   Move to parser mode  (default=off)\n"},
    {'d', "device", KIND_TEXT, GROUP_COLLECT, NO_CHOICES, ARG_FIELDS(device), kCollectHeading,
     "  -d, --device=KvtDev           Kvt device\n"},
    {'m', "mode", KIND_CHOICE, GROUP_COLLECT, CHOICES(kModeValues), ARG_FIELDS(mode), nullptr,
     "  -m, --mode=Mode               Activation mode: FIFO - HW BUFFER , MEM -\n"
     "                                  KERNEL BUFFER  (possible values=\"FIFO\",\n"
     "                                  \"MEM\")\n"},
    {'a', "mem_access", KIND_CHOICE, GROUP_COLLECT, CHOICES(kMemAccessValues), ARG_FIELDS(mem_access),
     nullptr,
     "  -a, --mem_access=MemMethod    Memory access method: OB_GW, MEM, DMEM, FMEM,\n"
     "                                  VMEM, UDRIVER  (possible values=\"OB_GW\",\n"
     "                                  \"MEM\", \"DMEM\", \"FMEM\", \"VMEM\",\n"
     "                                  \"UDRIVER\")\n"},
    {'G', "gvmi", KIND_LONG, GROUP_COLLECT, NO_CHOICES, ARG_FIELDS(gvmi), nullptr, nullptr},
    {'c', "cfg", KIND_TEXT, GROUP_COLLECT, NO_CHOICES, ARG_FIELDS(cfg), nullptr,
     "  -c, --cfg=CfgFile             Trelvik configuration file\n"},
    {'o', "trc_file", KIND_TEXT, GROUP_COLLECT, NO_CHOICES, ARG_FIELDS(trc_file), nullptr,
     "  -o, --trc_file=TrcPath        Output TRC file path  (default=`trelvik.trc')\n"},
    {'C', "config_only", KIND_FLAG, GROUP_COLLECT, NO_CHOICES, FLAG_FIELDS(config_only), nullptr,
     "  -C, --config_only             Configure tracer and exit  (default=off)\n"},
    {'n', "snapshot", KIND_FLAG, GROUP_COLLECT, NO_CHOICES, FLAG_FIELDS(snapshot), nullptr,
     "  -n, --snapshot                Take events snapshot - this assumes previous\n"
     "                                  run with --config_only  (default=off)\n"},
    {'s', "buf_size", KIND_LONG, GROUP_COLLECT, NO_CHOICES, ARG_FIELDS(buf_size), nullptr,
     "  -s, --buf_size=BufSize        User buffer size [MB]  (default=`1')\n"},
    {'S', "stream", KIND_FLAG, GROUP_COLLECT, NO_CHOICES, FLAG_FIELDS(stream), nullptr,
     "  -S, --stream                  Don't save events to file parse it immediately\n"
     "                                  (default=off)\n"},
    {0, "ignore_old_events", KIND_FLAG, GROUP_COLLECT, NO_CHOICES, FLAG_FIELDS(ignore_old_events), nullptr,
     "      --ignore_old_events       Ignore collecting old events in MEM mode\n"
     "                                  (default=off)\n"},
    {'g', "continuous_fill", KIND_FLAG, GROUP_COLLECT, NO_CHOICES, FLAG_FIELDS(continuous_fill), nullptr,
     "  -g, --continuous_fill         Do not stop recording (stopping only with ^C),\n"
     "                                  keep filling user's buffer cyclicly\n"
     "                                  (default=off)\n"},
    {0, "sample_delay", KIND_LONG, GROUP_COLLECT, NO_CHOICES, ARG_FIELDS(sample_delay), nullptr,
     "      --sample_delay=Delay      Delay between samples when polling new events\n"
     "                                  in [usec]  (default=`0')\n"},
    {0, "keep_running", KIND_FLAG, GROUP_COLLECT, NO_CHOICES, FLAG_FIELDS(keep_running), nullptr,
     "      --keep_running            Keep the HW tracer unit running after exit\n"
     "                                  (default=off)\n"},
    {0, "enable_limiting_every_chunk", KIND_FLAG, GROUP_COLLECT, NO_CHOICES,
     FLAG_FIELDS(enable_limiting_every_chunk), nullptr,
     "      --enable_limiting_every_chunk\n"
     "                                Limit the HW tracer after reading every chunk\n"
     "                                  (default=off)\n"},
    {0, "skip_ownership", KIND_FLAG, GROUP_COLLECT, NO_CHOICES, FLAG_FIELDS(skip_ownership), nullptr,
     "      --skip_ownership          Skip taking ownership  (default=off)\n"},
    {'i', "input", KIND_TEXT, GROUP_PARSE, NO_CHOICES, ARG_FIELDS(input), kParseHeading,
     "  -i, --input=TrcFile           Input file  (default=`trelvik.trc')\n"},
    {0, "csv_mode", KIND_FLAG, GROUP_NONE, NO_CHOICES, FLAG_FIELDS(csv_mode), nullptr,
     "      --csv_mode                Enable csv output format  (default=off)\n"},
    {0, "print_ts", KIND_FLAG, GROUP_NONE, NO_CHOICES, FLAG_FIELDS(print_ts), nullptr,
     "      --print_ts                Print timestamp events  (default=off)\n"},
    {'r', "real_ts", KIND_FLAG, GROUP_NONE, NO_CHOICES, FLAG_FIELDS(real_ts), nullptr,
     "  -r, --real_ts                 Print real timestamps in [hh:mm:ss.nsec] format\n"
     "                                  (default=off)\n"},
    {0, "print_raw", KIND_FLAG, GROUP_NONE, NO_CHOICES, FLAG_FIELDS(print_raw), nullptr,
     "      --print_raw               Print event bytes in each line header\n"
     "                                  (default=off)\n"},
    {0, "ts_format", KIND_TEXT_CHOICE, GROUP_NONE, CHOICES(kTsFormatValues), ARG_FIELDS(ts_format), nullptr,
     "      --ts_format=format        Choose printed TS format hex/dec  (possible\n"
     "                                  values=\"hex\", \"dec\" default=`dec')\n"},
    {0, "print_delta", KIND_FLAG, GROUP_NONE, NO_CHOICES, FLAG_FIELDS(print_delta), nullptr,
     "      --print_delta             Enable printing delta between events (in\n"
     "                                  cycles)  (default=off)\n"},
    {'f', "print_file", KIND_TEXT, GROUP_NONE, NO_CHOICES, ARG_FIELDS(print_file), nullptr,
     "  -f, --print_file=FilePath     Print parsed event to the given file and not to\n"
     "                                  stdout\n"},
    {0, "enable_db_check", KIND_FLAG, GROUP_NONE, NO_CHOICES, FLAG_FIELDS(enable_db_check), nullptr,
     "      --enable_db_check         Enable events DB checks  (default=off)\n"},
};

constexpr int kOptionCount = static_cast<int>(sizeof(kOptions) / sizeof(kOptions[0]));
constexpr int kNotFound = -1;
constexpr int kAmbiguous = -2;

template <typename T>
T *field_at(trc_cmdline_args *args, size_t offset)
{
    return reinterpret_cast<T *>(reinterpret_cast<char *>(args) + offset);
}

bool takes_argument(const option_row &row)
{
    return row.kind != KIND_HELP && row.kind != KIND_FLAG;
}

// An exact name wins; otherwise the prefix must select one option, or only options alike in
// argument kind and short letter, of which the first is taken.
int find_long(const char *name, size_t len)
{
    int found = kNotFound;
    bool ambiguous = false;
    for (int i = 0; i < kOptionCount; i++) {
        const option_row &row = kOptions[i];
        if (strncmp(row.long_name, name, len) != 0) {
            continue;
        }
        if (strlen(row.long_name) == len) {
            return i;
        }
        if (found == kNotFound) {
            found = i;
        } else if (takes_argument(kOptions[found]) != takes_argument(row) ||
                   kOptions[found].short_name != row.short_name) {
            ambiguous = true;
        }
    }
    return ambiguous ? kAmbiguous : found;
}

int find_short(char letter)
{
    for (int i = 0; i < kOptionCount; i++) {
        if (letter != 0 && kOptions[i].short_name == letter) {
            return i;
        }
    }
    return kNotFound;
}

// An exact value wins; otherwise the value must be a prefix of exactly one allowed value.
int trc_cmdline_check_possible_values(const option_row &row, const char *value)
{
    int found = kNotFound;
    size_t len = strlen(value);
    for (size_t i = 0; i < row.choice_count; i++) {
        if (strcmp(row.choices[i], value) == 0) {
            return static_cast<int>(i);
        }
        if (strncmp(row.choices[i], value, len) == 0) {
            found = found == kNotFound ? static_cast<int>(i) : kAmbiguous;
        }
    }
    return found;
}

struct scanner {
    const char *prog;
    trc_cmdline_args *args;
    // Where set, the scan only hands every option it finds, with its value, to `seen`: it says
    // nothing, stores nothing and goes on past every error.
    void (*seen)(const option_row &row, const char *value, void *context);
    void *context;
};

// A scanning message, unless the scan only looks.
__attribute__((format(printf, 2, 3))) void say(const scanner &s, const char *format, ...)
{
    if (s.seen != nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

// One occurrence found: stored, or only handed over.
bool take(const scanner &s, const option_row &row, const char *value);

void replace_text(char **slot, const char *value)
{
    free(*slot);
    *slot = strdup(value);
}

bool store_long(const scanner &s, const option_row &row, const char *value)
{
    long long number = 0;
    if (*value != '\0') {
        char *end = nullptr;
        errno = 0;
        number = strtoll(value, &end, 0);
        // An out-of-range number would be clamped silently; it is refused like any bad text.
        if (*end != '\0' || errno == ERANGE) {
            fprintf(stderr, "%s: invalid numeric value: %s\n", s.prog, value);
            return false;
        }
    }
    *field_at<long long>(s.args, row.value) = number;
    return true;
}

// How the messages name an option: "`--name' (`-x')", or "`--name'" without a short letter.
struct option_label {
    char text[64];
    explicit option_label(const option_row &row)
    {
        if (row.short_name != 0) {
            snprintf(text, sizeof(text), "`--%s' (`-%c')", row.long_name, row.short_name);
        } else {
            snprintf(text, sizeof(text), "`--%s'", row.long_name);
        }
    }
};

bool report_given_twice(const scanner &s, const option_row &row)
{
    fprintf(stderr, "%s: %s option given more than once%s\n", s.prog, option_label(row).text, "");
    return false;
}

bool report_bad_choice(const scanner &s, const option_row &row, const char *value, int match)
{
    fprintf(stderr, "%s: %s argument, \"%s\", for option %s%s\n", s.prog,
            match == kAmbiguous ? "ambiguous" : "invalid", value, option_label(row).text, "");
    return false;
}

// One occurrence: refuse repeats and bad choices, count it, then store it.
bool trc_cmdline_update_arg(const scanner &s, const option_row &row, const char *value)
{
    unsigned *given = field_at<unsigned>(s.args, row.given);
    if (*given != 0) {
        return report_given_twice(s, row);
    }
    int choice = 0;
    if (row.kind == KIND_CHOICE || row.kind == KIND_TEXT_CHOICE) {
        choice = trc_cmdline_check_possible_values(row, value);
        if (choice < 0) {
            return report_bad_choice(s, row, value, choice);
        }
    }
    (*given)++;
    s.args->collect_mode_counter += row.group == GROUP_COLLECT;
    s.args->parse_mode_counter += row.group == GROUP_PARSE;
    switch (row.kind) {
        case KIND_FLAG:
            *field_at<int>(s.args, row.value) = 1;
            return true;
        case KIND_TEXT:
            replace_text(field_at<char *>(s.args, row.value), value);
            break;
        case KIND_TEXT_CHOICE:
            replace_text(field_at<char *>(s.args, row.value), row.choices[choice]);
            break;
        case KIND_CHOICE:
            *field_at<int>(s.args, row.value) = choice;
            break;
        case KIND_LONG:
            if (!store_long(s, row, value)) {
                return false;
            }
            break;
        case KIND_HELP:
            return true;
    }
    replace_text(field_at<char *>(s.args, row.orig), value);
    return true;
}

trc_cmdline_result scan_long(const scanner &s, int argc, char **argv, int *index)
{
    const char *word = argv[*index];
    const char *name = word + 2;
    const char *eq = strchr(name, '=');
    int found = find_long(name, eq != nullptr ? static_cast<size_t>(eq - name) : strlen(name));
    if (found == kNotFound) {
        say(s, "%s: unrecognized option `--%s'\n", s.prog, name);
        return TRC_CMDLINE_ERROR;
    }
    if (found == kAmbiguous) {
        say(s, "%s: option `%s' is ambiguous\n", s.prog, word);
        return TRC_CMDLINE_ERROR;
    }
    const option_row &row = kOptions[found];
    const char *value = nullptr;
    if (!takes_argument(row)) {
        if (eq != nullptr) {
            say(s, "%s: option `--%s' doesn't allow an argument\n", s.prog, row.long_name);
            return TRC_CMDLINE_ERROR;
        }
    } else if (eq != nullptr) {
        value = eq + 1;
    } else if (*index + 1 < argc) {
        value = argv[++*index];
    } else {
        say(s, "%s: option `%s' requires an argument\n", s.prog, word);
        return TRC_CMDLINE_ERROR;
    }
    if (row.kind == KIND_HELP) {
        return TRC_CMDLINE_HELP;
    }
    return take(s, row, value) ? TRC_CMDLINE_OK : TRC_CMDLINE_ERROR;
}

trc_cmdline_result scan_short(const scanner &s, int argc, char **argv, int *index)
{
    for (const char *p = argv[*index] + 1; *p != '\0'; p++) {
        int found = find_short(*p);
        if (found == kNotFound) {
            say(s, "%s: invalid option -- %c\n", s.prog, *p);
            return TRC_CMDLINE_ERROR;
        }
        const option_row &row = kOptions[found];
        if (row.kind == KIND_HELP) {
            return TRC_CMDLINE_HELP;
        }
        if (!takes_argument(row)) {
            if (!take(s, row, nullptr)) {
                return TRC_CMDLINE_ERROR;
            }
            continue;
        }
        const char *value = nullptr;
        if (p[1] != '\0') {
            value = p + 1;
        } else if (*index + 1 < argc) {
            value = argv[++*index];
        } else {
            say(s, "%s: option requires an argument -- %c\n", s.prog, *p);
            return TRC_CMDLINE_ERROR;
        }
        return take(s, row, value) ? TRC_CMDLINE_OK : TRC_CMDLINE_ERROR;
    }
    return TRC_CMDLINE_OK;
}

bool take(const scanner &s, const option_row &row, const char *value)
{
    if (s.seen == nullptr) {
        return trc_cmdline_update_arg(s, row, value);
    }
    s.seen(row, value, s.context);
    return true;
}

// Words that are not options are skipped (they count as moved behind the options).
trc_cmdline_result scan(const scanner &s, int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *word = argv[i];
        trc_cmdline_result rc = TRC_CMDLINE_OK;
        if (strcmp(word, "--") == 0) {
            break;
        }
        if (word[0] == '-' && word[1] == '-') {
            rc = scan_long(s, argc, argv, &i);
        } else if (word[0] == '-' && word[1] != '\0') {
            rc = scan_short(s, argc, argv, &i);
        }
        if (rc != TRC_CMDLINE_OK && s.seen == nullptr) {
            return rc;
        }
    }
    return TRC_CMDLINE_OK;
}

// Every finding is reported before the parse fails.
bool check_groups_and_dependencies(const scanner &s)
{
    bool ok = true;
    trc_cmdline_args *args = s.args;
    if (args->collect_mode_counter != 0 && args->parse_mode_counter != 0) {
        for (const option_row &row : kOptions) {
            if (row.group == GROUP_COLLECT && *field_at<unsigned>(args, row.given) != 0) {
                fprintf(stderr, "%s: option --%s conflicts with option --%s\n", s.prog, row.long_name,
                        "input");
                break;
            }
        }
        ok = false;
    }
    if (args->gvmi_given != 0 && args->mode_given == 0) {
        fprintf(stderr, "%s: '--gvmi' ('-G') option depends on option 'mode'%s\n", s.prog, "");
        ok = false;
    }
    if (args->cfg_given != 0 && args->device_given == 0) {
        fprintf(stderr, "%s: '--cfg' ('-c') option depends on option 'device'%s\n", s.prog, "");
        ok = false;
    }
    return ok;
}

}  // namespace

void trc_cmdline_init(trc_cmdline_args *args)
{
    memset(args, 0, sizeof(*args));
    args->mode_arg = -1;
    args->mem_access_arg = -1;
    args->trc_file_arg = strdup("trelvik.trc");
    args->buf_size_arg = 1;
    args->sample_delay_arg = 0;
    args->input_arg = strdup(kDefaultInput);
    args->ts_format_arg = strdup("dec");
}

void trc_cmdline_free(trc_cmdline_args *args)
{
    for (const option_row &row : kOptions) {
        if (row.kind == KIND_TEXT || row.kind == KIND_TEXT_CHOICE) {
            char **value = field_at<char *>(args, row.value);
            free(*value);
            *value = nullptr;
        }
        if (row.orig != kNoField) {
            char **orig = field_at<char *>(args, row.orig);
            free(*orig);
            *orig = nullptr;
        }
        *field_at<unsigned>(args, row.given) = 0;
    }
    args->collect_mode_counter = 0;
    args->parse_mode_counter = 0;
}

void trc_cmdline_print_help()
{
    fputs("Usage: trelvik [OPTION]...\n", stdout);
    fputs("Quorvane HW Events Collector/Parser\n", stdout);
    fputs("\n", stdout);
    for (const option_row &row : kOptions) {
        if (row.heading != nullptr) {
            fputs(row.heading, stdout);
        }
        if (row.help != nullptr) {
            fputs(row.help, stdout);
        }
    }
}

trc_cmdline_result trc_cmdline_parse_args(int argc, char **argv, trc_cmdline_args *args)
{
    trc_cmdline_init(args);
    scanner s = {argc > 0 ? argv[0] : "trelvik", args, nullptr, nullptr};
    trc_cmdline_result rc = scan(s, argc, argv);
    if (rc == TRC_CMDLINE_HELP) {
        trc_cmdline_print_help();
    } else if (rc == TRC_CMDLINE_OK && !check_groups_and_dependencies(s)) {
        rc = TRC_CMDLINE_ERROR;
    }
    if (rc != TRC_CMDLINE_OK) {
        trc_cmdline_free(args);
    }
    return rc;
}

int trc_cmdline_parse(int argc, char **argv, trc_cmdline_args *args)
{
    trc_cmdline_result rc = trc_cmdline_parse_args(argc, argv, args);
    if (rc == TRC_CMDLINE_HELP) {
        exit(0);
    }
    if (rc == TRC_CMDLINE_ERROR) {
        exit(1);
    }
    return 0;
}

namespace
{

// The options whose values name files the run reads.
const size_t kInputFields[] = {ARGS_OFFSET(input_arg), ARGS_OFFSET(cfg_arg)};

struct input_names {
    void (*visit)(const char *path);
    bool parse;
    bool input;
};

void note_input_name(const option_row &row, const char *value, void *context)
{
    input_names *names = static_cast<input_names *>(context);
    names->parse = names->parse || row.value == ARGS_OFFSET(parse_flag);
    for (size_t field : kInputFields) {
        if (row.value == field && value != nullptr) {
            names->input = names->input || field == ARGS_OFFSET(input_arg);
            names->visit(value);
        }
    }
}

}  // namespace

void trc_cmdline_each_input(int argc, char **argv, void (*visit)(const char *path))
{
    input_names names = {visit, false, false};
    scanner s = {argc > 0 ? argv[0] : "trelvik", nullptr, note_input_name, &names};
    scan(s, argc, argv);
    if (names.parse && !names.input) {
        visit(kDefaultInput);
    }
}

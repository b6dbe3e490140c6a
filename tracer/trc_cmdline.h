// trelvik's command line: one record for the run, filled by a table-driven scanner with
// getopt_long conventions (grouped short options, long-name prefixes, permuted words).
#pragma once

/* Indexes of the --mode and --mem_access values; -1 when the option is absent. */
enum trc_cmdline_mode { TRC_CMDLINE_MODE_FIFO = 0, TRC_CMDLINE_MODE_MEM = 1 };
enum trc_cmdline_mem_access {
    TRC_CMDLINE_MEM_ACCESS_OB_GW = 0,
    TRC_CMDLINE_MEM_ACCESS_MEM = 1,
    TRC_CMDLINE_MEM_ACCESS_DMEM = 2,
    TRC_CMDLINE_MEM_ACCESS_FMEM = 3,
    TRC_CMDLINE_MEM_ACCESS_VMEM = 4,
    TRC_CMDLINE_MEM_ACCESS_UDRIVER = 5,
};

/* Values in option order, each argument beside the text the user wrote (owned, or null);
 * then one given counter per option and the two group counters. */
typedef struct trc_cmdline_args {
    int version_flag;
    int parse_flag;
    char *device_arg;
    char *device_orig;
    int mode_arg;
    char *mode_orig;
    int mem_access_arg;
    char *mem_access_orig;
    long long gvmi_arg;
    char *gvmi_orig;
    char *cfg_arg;
    char *cfg_orig;
    char *trc_file_arg;
    char *trc_file_orig;
    int config_only_flag;
    int snapshot_flag;
    long long buf_size_arg;
    char *buf_size_orig;
    int stream_flag;
    int ignore_old_events_flag;
    int continuous_fill_flag;
    long long sample_delay_arg;
    char *sample_delay_orig;
    int keep_running_flag;
    int enable_limiting_every_chunk_flag;
    int skip_ownership_flag;
    char *input_arg;
    char *input_orig;
    int csv_mode_flag;
    int print_ts_flag;
    int real_ts_flag;
    int print_raw_flag;
    char *ts_format_arg;
    char *ts_format_orig;
    int print_delta_flag;
    char *print_file_arg;
    char *print_file_orig;
    int enable_db_check_flag;

    unsigned help_given;
    unsigned version_given;
    unsigned parse_given;
    unsigned device_given;
    unsigned mode_given;
    unsigned mem_access_given;
    unsigned gvmi_given;
    unsigned cfg_given;
    unsigned trc_file_given;
    unsigned config_only_given;
    unsigned snapshot_given;
    unsigned buf_size_given;
    unsigned stream_given;
    unsigned ignore_old_events_given;
    unsigned continuous_fill_given;
    unsigned sample_delay_given;
    unsigned keep_running_given;
    unsigned enable_limiting_every_chunk_given;
    unsigned skip_ownership_given;
    unsigned input_given;
    unsigned csv_mode_given;
    unsigned print_ts_given;
    unsigned real_ts_given;
    unsigned print_raw_given;
    unsigned ts_format_given;
    unsigned print_delta_given;
    unsigned print_file_given;
    unsigned enable_db_check_given;

    int collect_mode_counter;
    int parse_mode_counter;
} trc_cmdline_args;

enum trc_cmdline_result {
    TRC_CMDLINE_OK = 0,
    TRC_CMDLINE_HELP = 1,  /* the help text was printed */
    TRC_CMDLINE_ERROR = 2, /* the messages were printed on standard error */
};

/* Parses, checks groups and dependencies; 0. Ends the process: with 0 after --help, with 1
 * after any error (the record is released first). */
int trc_cmdline_parse(int argc, char **argv, trc_cmdline_args *args);
/* The same without ending the process; the record is released unless the result is OK. */
trc_cmdline_result trc_cmdline_parse_args(int argc, char **argv, trc_cmdline_args *args);
/* Every file the command line names for the run to read (each --input and --cfg value, and the
 * default input of --parse without --input), found as the parse finds them, but without a word and
 * on past any error: for what must not be cut before the parse has judged the line. */
void trc_cmdline_each_input(int argc, char **argv, void (*visit)(const char *path));
void trc_cmdline_init(trc_cmdline_args *args);
void trc_cmdline_free(trc_cmdline_args *args);
void trc_cmdline_print_help();

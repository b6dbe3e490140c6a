%{
// The grammar of the user configuration language; each statement is stored in the
// configuration database as soon as it is complete.
#include <cstdio>

#include "tracer/trc_error.h"
#include "tracer/trc_config_db.h"
#include "tracer/trc_log.h"

int trc_config_db_lex();
const char *trc_config_db_token_text();
void trc_config_db_error(const char *message);
%}

%code requires {
#include <cstdint>
}

%define api.prefix {trc_config_db_}

%union {
    char text[128];
    uint64_t number;
    struct {
        uint32_t address;
        uint32_t offset;
        uint32_t size;
    } hw;
}

%token tk_comma tk_assign tk_opcode_device tk_opcode_cfg tk_opcode_crspace tk_opcode_event tk_opcode_filter
%token tk_semicolon tk_error
%token <number> tk_integer
%token <hw> tk_hw_addr
%token <text> tk_general_attribute

%%

S: CONF_LINE_LIST { TRC_LOG(TRC_DEBUG1, "Parsed all the file\n"); }
    ;

CONF_LINE_LIST: CONF_LINE_LIST CONF_LINE { TRC_LOG(TRC_DEBUG1, "Parsed CONF_LINE_LIST\n"); }
    | %empty { TRC_LOG(TRC_DEBUG1, "Parsed CONF_LINE_LIST epselon\n"); }
    ;

CONF_LINE: DEVICE_LINE | CFG_LINE | CRSPACE_LINE | EVENT_LINE | FILTER_LINE
    ;

DEVICE_LINE: tk_opcode_device tk_general_attribute {
        TRC_LOG(TRC_DEBUG1, "Parsed CHIP_LINE, chip: %s\n", $2);
        trc_config_db_set_device($2);
    }
    ;

CFG_LINE: tk_opcode_cfg tk_general_attribute tk_integer {
        TRC_LOG(TRC_DEBUG1, "Parsed CFG_LINE\n");
        if (trc_config_db_add_cfg($2, $3) != 0) {
            YYABORT;
        }
    }
    ;

CRSPACE_LINE: tk_opcode_crspace tk_hw_addr tk_integer {
        TRC_LOG(TRC_DEBUG1, "Parsed CRSPACE_LINE (hw_address)\n");
        if (trc_config_db_add_crspace($2.address, $2.offset, $2.size, $3) != 0) {
            YYABORT;
        }
    }
    | tk_opcode_crspace tk_integer tk_integer {
        TRC_LOG(TRC_DEBUG1, "Parsed CRSPACE_LINE (integer_address)\n");
        if (trc_config_db_add_crspace(static_cast<uint32_t>($2), 0, 32, $3) != 0) {
            YYABORT;
        }
    }
    ;

EVENT_LINE: tk_opcode_event tk_general_attribute tk_integer {
        if (trc_config_db_add_event($2, $3, "") != 0) {
            YYABORT;
        }
    }
    | tk_opcode_event tk_general_attribute tk_general_attribute {
        if (trc_config_db_add_event($2, 1, $3) != 0) {
            YYABORT;
        }
    }
    ;

FILTER_LINE: tk_opcode_filter tk_general_attribute SUBFILTER_LIST {
        TRC_LOG(TRC_DEBUG1, "Parsed FILTER_LINE\n");
        if (trc_config_db_end_filter($2) != 0) {
            YYABORT;
        }
    }
    ;

SUBFILTER_LIST: SUBFILTER
    | SUBFILTER_LIST tk_comma SUBFILTER { TRC_LOG(TRC_DEBUG1, "Parsed SUBFILTER_LIST\n"); }
    | %empty { TRC_LOG(TRC_DEBUG1, "Parsed SUBFILTER_LIST epselon\n"); }
    ;

SUBFILTER: tk_general_attribute tk_assign tk_integer {
        TRC_LOG(TRC_DEBUG1, "Parsed SUBFILTER\n");
        if (trc_config_db_add_subfilter($1, $3) != 0) {
            YYABORT;
        }
    }
    ;

%%

void trc_config_db_error(const char *)
{
    int line = trc_config_db_line;
    trc_set_last_error("syntax error in line: %d (or between lines: %d-%d) - unexpected or illegal token: <%s>", line,
                       line > 0 ? line - 1 : 0, line, trc_config_db_token_text());
}

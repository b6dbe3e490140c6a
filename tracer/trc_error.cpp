// The tracer's return codes by name and the process-wide last-error text with its snapshot.
#include "tracer/trc_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

char trc_last_error[TRC_LAST_ERROR_SIZE];
char g_last_error_copy[TRC_LAST_ERROR_SIZE];

const char *const kExitCodeNames[] = {
    "TRC_RET_OK",      "TRC_RET_INVALID_OBJ_ERR", "TRC_RET_MEM_ERR",    "TRC_RET_GENERAL_ERR",
    "TRC_RET_DEV_ERR", "TRC_RET_IO_ERR",          "TRC_RET_SYNTAX_ERR", "TRC_RET_KVT_ERR",
};

}  // namespace

void trc_set_last_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(trc_last_error, sizeof(trc_last_error), format, args);
    va_end(args);
}

void trc_set_last_error_text(const char *text, size_t len)
{
    len = len < sizeof(trc_last_error) - 1 ? len : sizeof(trc_last_error) - 1;
    memmove(trc_last_error, text, len);
    trc_last_error[len] = '\0';
}

const char *trc_get_last_error_ref()
{
    return trc_last_error;
}

const char *trc_get_last_error()
{
    memcpy(g_last_error_copy, trc_last_error, sizeof(g_last_error_copy));
    return g_last_error_copy;
}

void trc_wrap_last_error(const char *text)
{
    const char *mark = strstr(text, "%s");
    if (mark == nullptr) {
        trc_set_last_error("%s", text);
        return;
    }
    trc_set_last_error("%.*s%s%s", static_cast<int>(mark - text), text, trc_get_last_error(), mark + 2);
}

const char *trc_get_exit_code_str(int code)
{
    if (code < 0 || code >= static_cast<int>(sizeof(kExitCodeNames) / sizeof(kExitCodeNames[0]))) {
        return "TRC_RET_UNKNOWN_ERR";
    }
    return kExitCodeNames[code];
}

#include "config_base/qvrcfg_exception.h"

#include <cstdarg>
#include <cstdio>

QvrcfgException::QvrcfgException(const char *format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int written = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    message = written < 0 ? std::string() : std::string(buffer);
}

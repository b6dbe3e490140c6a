#include "config_base/err_msg.h"

#include <cstdio>
#include <vector>

std::string formatAlloc(const char *format, va_list args)
{
    // Start with 1024 bytes and double until the text fits, formatting again from the original arguments.
    std::vector<char> buffer(1024);
    for (;;) {
        va_list again;
        va_copy(again, args);
        int written = vsnprintf(buffer.data(), buffer.size(), format, again);
        va_end(again);
        if (written < 0) {
            return std::string();
        }
        if (static_cast<size_t>(written) < buffer.size() - 1) {
            return std::string(buffer.data(), static_cast<size_t>(written));
        }
        buffer.resize(buffer.size() * 2);
    }
}

#define ERRMSG_FORMAT(text, format)       \
    std::string text;                     \
    do {                                  \
        va_list args;                     \
        va_start(args, format);           \
        text = formatAlloc(format, args); \
        va_end(args);                     \
    } while (0)

ErrMsg::ErrMsg() : codeTable{{0, "SUCCESS"}, {1, "FAILURE"}} {}

ErrMsg::ErrMsg(const CodeTable &table) : codeTable(table) {}

ErrMsg::~ErrMsg() = default;

std::string ErrMsg::codeText(int code) const
{
    auto it = codeTable.find(code);
    return it == codeTable.end() ? std::string("Unknown Error Code") : it->second;
}

int ErrMsg::setError(const char *format, ...)
{
    ERRMSG_FORMAT(text, format);
    lastErrorText = text;
    lastErrorCode = 1;
    return 1;
}

int ErrMsg::setErrorCode(int code, const char *format, ...)
{
    ERRMSG_FORMAT(text, format);
    lastErrorText = text;
    lastErrorCode = code;
    return code;
}

int ErrMsg::setErrorByCode(int code)
{
    lastErrorText = codeText(code);
    lastErrorCode = code;
    return code;
}

void ErrMsg::storeWithCause(const std::string &text, const std::string &cause)
{
    if (text.empty()) {
        lastErrorText = cause;
    } else if (cause.empty()) {
        lastErrorText = text;
    } else {
        lastErrorText = text + ". " + cause;
    }
}

void ErrMsg::setErrorWithCause(const std::string &cause, const char *format, ...)
{
    ERRMSG_FORMAT(text, format);
    storeWithCause(text, cause);
}

const std::string &ErrMsg::errorLine(const char *format, ...)
{
    ERRMSG_FORMAT(text, format);
    errorLineText = "-E- " + text + ". " + lastErrorText;
    return errorLineText;
}

int ErrMsg::setError(const ErrMsg &other)
{
    return setError("%s", other.lastErrorText.c_str());
}

int ErrMsg::setErrorCode(int code, const ErrMsg &other)
{
    return setErrorCode(code, "%s", other.lastErrorText.c_str());
}

int ErrMsg::setErrorFromCodeText(const ErrMsg &other)
{
    return setError("%s", other.codeText(other.lastErrorCode).c_str());
}

int ErrMsg::setErrorCodeFromCodeText(int code, const ErrMsg &other)
{
    return setErrorCode(code, "%s", other.codeText(other.lastErrorCode).c_str());
}

int ErrMsg::setErrorWithCause(const ErrMsg &other, const char *format, ...)
{
    ERRMSG_FORMAT(text, format);
    storeWithCause(text, other.lastErrorText);
    lastErrorCode = 1;
    return 1;
}

int ErrMsg::setErrorCodeWithCause(int code, const ErrMsg &other, const char *format, ...)
{
    ERRMSG_FORMAT(text, format);
    storeWithCause(text, other.lastErrorText);
    lastErrorCode = code;
    return code;
}

int ErrMsg::setErrorCodeWithCodeTextCause(int code, const ErrMsg &other, const char *format, ...)
{
    ERRMSG_FORMAT(text, format);
    storeWithCause(text, other.codeText(other.lastErrorCode));
    lastErrorCode = code;
    return code;
}

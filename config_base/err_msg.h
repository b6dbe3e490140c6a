// ErrMsg: the code-based error style of the fourth-generation code. It keeps the last error as a code
// and a text, with a table of texts per code.
#pragma once

#include <cstdarg>
#include <map>
#include <string>

class ErrMsg
{
  public:
    using CodeTable = std::map<int, std::string>;

    ErrMsg();
    explicit ErrMsg(const CodeTable &table);
    virtual ~ErrMsg();

    const std::string &getLastErrorText() const { return lastErrorText; }
    int getLastErrorCode() const { return lastErrorCode; }

    // The table's text of the code, "Unknown Error Code" when the table lacks it.
    std::string codeText(int code) const;

    int setError(const char *format, ...) __attribute__((format(printf, 2, 3)));
    int setErrorCode(int code, const char *format, ...) __attribute__((format(printf, 3, 4)));
    int setErrorByCode(int code);
    // Formatted text + ". " + cause; either alone when the other is empty. The code stays as it was.
    void setErrorWithCause(const std::string &cause, const char *format, ...)
        __attribute__((format(printf, 3, 4)));
    // "-E- <formatted text>. <last error text>", kept as the error line and returned.
    const std::string &errorLine(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // Variants that take their text from another ErrMsg.
    int setError(const ErrMsg &other);
    int setErrorCode(int code, const ErrMsg &other);
    int setErrorFromCodeText(const ErrMsg &other);
    int setErrorCodeFromCodeText(int code, const ErrMsg &other);
    int setErrorWithCause(const ErrMsg &other, const char *format, ...) __attribute__((format(printf, 3, 4)));
    int setErrorCodeWithCause(int code, const ErrMsg &other, const char *format, ...)
        __attribute__((format(printf, 4, 5)));
    int setErrorCodeWithCodeTextCause(int code, const ErrMsg &other, const char *format, ...)
        __attribute__((format(printf, 4, 5)));

  private:
    void storeWithCause(const std::string &text, const std::string &cause);

    CodeTable codeTable;
    std::string lastErrorText;
    std::string errorLineText;
    int lastErrorCode = 0;
};

// Formats without a length limit.
std::string formatAlloc(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

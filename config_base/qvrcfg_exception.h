// The configuration tool's one exception type: a printf-formatted message of at most 1023 characters.
#pragma once

#include <string>

class QvrcfgException
{
  public:
    // The format must be a literal: outside text always goes in through "%s".
    explicit QvrcfgException(const char *format, ...) __attribute__((format(printf, 2, 3)));
    QvrcfgException(const QvrcfgException &other) = default;
    QvrcfgException &operator=(const QvrcfgException &other) = default;

    const std::string &getMessage() const { return message; }
    const char *what() const { return message.c_str(); }

  private:
    std::string message;
};

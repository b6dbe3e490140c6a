#include "config_model/expr_evaluator.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "config_base/qvrcfg_exception.h"
#include "config_model/tlv_param.h"

namespace
{

// The variable name starting at the "$" at position start: the "$" and the longest run of name characters.
std::string varAt(const std::string &text, size_t start)
{
    size_t end = start + 1;
    while (end < text.size() && isVarNameChar(text[end])) {
        end++;
    }
    return text.substr(start, end - start);
}

// Truncated toward zero and written as an unsigned 64-bit number, so -1 shows as 18446744073709551615.
// Values beyond the 64-bit range are clamped to it, as converting them would be undefined.
std::string integerText(double value)
{
    int64_t integer = 0;
    if (std::isnan(value)) {
        integer = 0;
    } else if (value >= 9223372036854775807.0) {
        integer = INT64_MAX;
    } else if (value <= -9223372036854775808.0) {
        integer = INT64_MIN;
    } else {
        integer = static_cast<int64_t>(value);
    }
    return std::to_string(static_cast<uint64_t>(integer));
}

}  // namespace

ExprEvaluator::ExprEvaluator(const std::string &expression) : expression(expression)
{
    collectVars(expression, vars);
}

void ExprEvaluator::collectVars(const std::string &text, std::vector<std::string> &out)
{
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '$') {
            i++;
            continue;
        }
        std::string var = varAt(text, i);
        out.push_back(var);
        // The character that ends a name never starts another one.
        i += var.size() + 1;
    }
}

void ExprEvaluator::getVars(std::list<std::string> &names) const
{
    names.insert(names.begin(), vars.begin(), vars.end());
}

void ExprEvaluator::setVarValue(const std::string &name, double value)
{
    if (std::find(vars.begin(), vars.end(), name) == vars.end()) {
        throw QvrcfgException("Unknown variable: %s", name.c_str());
    }
    values[name] = value;
}

double ExprEvaluator::getVarValue(const std::string &name) const
{
    auto it = values.find(name);
    if (it == values.end()) {
        throw QvrcfgException("Unknown variable: %s", name.c_str());
    }
    return it->second;
}

void ExprEvaluator::substituteVars(const std::map<std::string, double> &known, std::string &out) const
{
    out.clear();
    size_t i = 0;
    while (i < expression.size()) {
        if (expression[i] != '$') {
            out += expression[i++];
            continue;
        }
        std::string var = varAt(expression, i);
        auto it = known.find(var);
        out += it == known.end() ? var : integerText(it->second);
        i += var.size();
        if (i < expression.size()) {
            out += expression[i++];
        }
    }
}

double ExprEvaluator::evaluate()
{
    std::string text;
    substituteVars(values, text);
    const std::string *unknown = nullptr;
    for (const std::string &var : vars) {
        if (values.count(var) != 0) {
            continue;
        }
        if (unknown != nullptr) {
            throw QvrcfgException("Found More than one variable with unknown value in the expression: %s",
                                  expression.c_str());
        }
        unknown = &var;
    }
    double x = 0;
    try {
        mu::Parser parser;
        if (unknown != nullptr) {
            size_t at = text.find(*unknown);
            if (at == std::string::npos) {
                throw QvrcfgException(
                    "Unexpected error - The variable '%s' was not found in the expression '%s'",
                    unknown->c_str(), text.c_str());
            }
            text.replace(at, unknown->size(), "x");
            parser.DefineVar("x", &x);
        }
        parser.SetExpr(text);
        double result = parser.Eval();
        if (unknown != nullptr) {
            values[*unknown] = x;
        }
        return result;
    } catch (const mu::Parser::exception_type &e) {
        throw QvrcfgException("Failed to evaluate the expression(%s): %s\n the original expression is: %s",
                              text.c_str(), e.GetMsg().c_str(), expression.c_str());
    }
}

// Limit and rule checks: max_val, min_val and rule expressions over the parameters of this and other
// configurations, with one temporary variable from temp_vars, evaluated with muParser.
#include <muParser.h>

#include <cmath>

#include "config_base/qvrcfg_exception.h"
#include "config_model/tlv_config.h"

namespace
{

const char kParseError[] = "Error parsing mathematical expression";

// Truncates toward zero and keeps the low 32 bits. A result no integer can hold (a division by zero
// gives infinity) is refused rather than converted, which would be undefined.
int32_t truncateResult(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) {
        throw QvrcfgException(kParseError);
    }
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value)));
}

bool startsWithUnderscore(const std::string &name)
{
    return !name.empty() && name[0] == '_';
}

}  // namespace

std::pair<int32_t, int32_t> evalMathExpression(const std::string &text, const std::string &varName)
{
    double variable = 0;
    double result = 0;
    try {
        mu::Parser parser;
        if (!varName.empty()) {
            parser.DefineVar(varName, &variable);
        }
        parser.SetExpr(text);
        result = parser.Eval();
    } catch (const mu::Parser::exception_type &) {
        throw QvrcfgException(kParseError);
    }
    return {truncateResult(variable), truncateResult(result)};
}

std::pair<std::string, std::string> substituteRuleVars(const std::string &expression, RuleValueMap &values,
                                                       bool temporaryMode)
{
    std::string text;
    std::string temporary;
    size_t i = 0;
    while (i < expression.size()) {
        if (expression[i] != '$') {
            text += expression[i++];
            continue;
        }
        size_t end = i + 1;
        while (end < expression.size() && isVarNameChar(expression[end])) {
            end++;
        }
        std::string name = expression.substr(i + 1, end - i - 1);
        if (temporaryMode && startsWithUnderscore(name)) {
            temporary = name.substr(1);
            text += temporary;
        } else {
            text += std::to_string(values[name]);
        }
        // The character that ended the name is copied as it is, even a "$".
        if (end < expression.size()) {
            text += expression[end];
        }
        i = end + 1;
    }
    return {text, temporary};
}

void TlvConfig::resolveRuleVars(const std::vector<std::string> &names,
                                const std::vector<TlvConfig *> &ruleTlvs, RuleValueMap &values,
                                const std::string &expression) const
{
    for (const std::string &var : names) {
        if (startsWithUnderscore(var) || values.count(var) != 0) {
            continue;
        }
        const TlvParam *param = nullptr;
        size_t point = var.find('.');
        if (point == std::string::npos) {
            param = findParamByName(var);
        } else {
            std::string tlvName = var.substr(0, point);
            for (const TlvConfig *tlv : ruleTlvs) {
                if (tlv->name == tlvName) {
                    param = tlv->findParamByName(var.substr(point + 1));
                    break;
                }
            }
        }
        if (param == nullptr) {
            throw QvrcfgException("The parameter %s in the rule %s was not found\n", var.c_str(),
                                  expression.c_str());
        }
        values[var] = param->getValue().getNumber();
    }
}

void TlvConfig::evalTempVars(const TlvParam &param, const std::vector<TlvConfig *> &ruleTlvs,
                             RuleValueMap &values) const
{
    std::vector<std::string> names;
    extractVarNames(param.temp_vars, names);
    resolveRuleVars(names, ruleTlvs, values, param.temp_vars);
    auto substituted = substituteRuleVars(param.temp_vars, values, true);
    int32_t value = evalMathExpression(substituted.first, substituted.second).first;
    values["_" + substituted.second] = static_cast<uint32_t>(value);
}

int32_t TlvConfig::evalConstraint(const TlvParam &param, const std::string &expression,
                                  const std::vector<TlvConfig *> &ruleTlvs, RuleValueMap &values) const
{
    std::vector<std::string> names;
    extractVarNames(expression, names);
    resolveRuleVars(names, ruleTlvs, values, expression);
    return evalMathExpression(substituteRuleVars(expression, values, false).first, "").second;
}

void TlvConfig::illegalConstraint(const TlvParam &param) const
{
    std::vector<std::string> names;
    extractVarNames(param.temp_vars, names);
    extractVarNames(param.rule, names);
    std::string list;
    for (const std::string &var : names) {
        if (startsWithUnderscore(var) || list.find(var) != std::string::npos) {
            continue;
        }
        list += var + ", ";
    }
    list = list.size() > 2 ? list.substr(0, list.size() - 2) : std::string();
    throw QvrcfgException(
        "The Parameter %s has Illegal constraint.\nNote: The constraint of this parameter is affected by the "
        "following parameters:\n%s",
        param.sormat_name.c_str(), list.c_str());
}

void TlvConfig::checkConstraints(const std::vector<TlvConfig *> &ruleTlvs) const
{
    for (const TlvParam *param : params) {
        if (param->supported_from_version > fwVersion) {
            continue;
        }
        const auto *array = dynamic_cast<const ArrayParamValue *>(&param->getValue());
        if (array == nullptr) {
            RuleValueMap values;
            checkParamValue(*param, nullptr, ruleTlvs, values);
            continue;
        }
        // Each element is judged; the array's own name in its expressions stands for that element.
        for (uint32_t number : array->getNumbers()) {
            RuleValueMap values;
            values[param->name] = number;
            checkParamValue(*param, &number, ruleTlvs, values);
        }
    }
}

void TlvConfig::checkParamValue(const TlvParam &param, const uint32_t *element,
                                const std::vector<TlvConfig *> &ruleTlvs, RuleValueMap &values) const
{
    // Only the limits compare the value itself: a text (STRING, BYTES) without limits has no number.
    auto number = [&] { return element != nullptr ? *element : param.getValue().getNumber(); };
    if (!param.temp_vars.empty()) {
        evalTempVars(param, ruleTlvs, values);
    }
    if (!param.max_val.empty()) {
        int32_t limit = evalConstraint(param, param.max_val, ruleTlvs, values);
        if (static_cast<uint32_t>(limit) < number()) {
            throw QvrcfgException("Parameter %s' value is larger than maximum allowed %d",
                                  param.sormat_name.c_str(), limit);
        }
    }
    if (!param.min_val.empty()) {
        int32_t limit = evalConstraint(param, param.min_val, ruleTlvs, values);
        if (number() < static_cast<uint32_t>(limit)) {
            throw QvrcfgException("Parameter %s' value is smaller than minimum allowed %d",
                                  param.sormat_name.c_str(), limit);
        }
    }
    if (!param.rule.empty() && evalConstraint(param, param.rule, ruleTlvs, values) == 0) {
        illegalConstraint(param);
    }
}

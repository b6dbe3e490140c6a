// ExprEvaluator: one expression over "$" variables (a parameter name, or a TLV name, "." and a parameter
// name). The caller gives variables their values; at most one may stay unknown, and the value the
// expression assigns to it is kept.
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

class ExprEvaluator
{
  public:
    explicit ExprEvaluator(const std::string &expression);

    // Appends the variable names (each with its "$", once per occurrence) of the text.
    static void collectVars(const std::string &expression, std::vector<std::string> &vars);
    // Inserts every variable name, in order, at the front of the list.
    void getVars(std::list<std::string> &names) const;
    void setVarValue(const std::string &name, double value);
    double getVarValue(const std::string &name) const;
    void substituteVars(const std::map<std::string, double> &values, std::string &out) const;
    double evaluate();

  private:
    std::string expression;
    std::vector<std::string> vars;
    std::map<std::string, double> values;
};

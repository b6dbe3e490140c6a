/*
 * Checks how ExprEvaluator collects the "$" names of an expression, replaces them by numbers and
 * computes the result, solving for a single name left without a value. Known values go in through
 * setVarValue before evaluate, and getVarValue then also gives the value found for the unknown.
 * Failures are compared by their whole message, which outcome() takes from the thrown exception.
 */
#include "config_model/expr_evaluator.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "model_test_support.h"

TEST(ExprEvaluator, Variables)
{
    struct Case {
        const char *expression;
        std::vector<std::string> vars;
    };
    // A dot belongs to the name, a lone "$" counts as one, and repeats are kept. In "$a$b" only
    // "$a" is collected, as "$b" follows it with nothing between.
    const Case cases[] = {
        {"$a + 1", {"$a"}},
        {"$a$b", {"$a"}},
        {"$tlv.param > 0", {"$tlv.param"}},
        {"$a * 2 + $a", {"$a", "$a"}},
        {"$ + $_x", {"$", "$_x"}},
        {"3 + 4", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> vars;
        ExprEvaluator::collectVars(c.expression, vars);
        EXPECT_EQ(vars, c.vars) << c.expression;
    }
    ExprEvaluator e("$a + $b");
    // Names go in before what the list already holds, in the order of the expression.
    std::list<std::string> names = {"z"};
    e.getVars(names);
    EXPECT_EQ(names, (std::list<std::string>{"$a", "$b", "z"}));
}

TEST(ExprEvaluator, Substitution)
{
    struct Case {
        const char *expression;
        double value;
        const char *text;
    };
    // Numbers lose their fraction (2.7 gives 2), -1 comes out as its unsigned 64-bit pattern, and
    // 1e300 stops at the largest signed 64-bit number. "$a.b" is a different name, so "$a" is not
    // replaced inside it.
    const Case cases[] = {
        {"$a + 1", 3, "3 + 1"}, {"$a + 1", 2.7, "2 + 1"},     {"$a + 1", -1, "18446744073709551615 + 1"},
        {"$a$b", 3, "3$b"},     {"$a.b + $a", 5, "$a.b + 5"}, {"$a", 1e300, "9223372036854775807"},
    };
    for (const Case &c : cases) {
        ExprEvaluator e(c.expression);
        std::string text = "old";
        e.substituteVars({{"$a", c.value}}, text);
        EXPECT_EQ(text, c.text) << c.expression;
    }
}

TEST(ExprEvaluator, Evaluation)
{
    ExprEvaluator sum("$a + 1");
    sum.setVarValue("$a", 3);
    EXPECT_EQ(sum.evaluate(), 4);

    ExprEvaluator plain("2 * (3 + 4)");
    EXPECT_EQ(plain.evaluate(), 14);

    // The one name without a value is solved for: 4 * 2 gives 8, which evaluate returns and stores
    // under "$c".
    ExprEvaluator unknown("$c = $b * 2");
    unknown.setVarValue("$b", 4);
    EXPECT_EQ(unknown.evaluate(), 8);
    EXPECT_EQ(unknown.getVarValue("$c"), 8);

    ExprEvaluator dotted("$tlv.param > 0");
    dotted.setVarValue("$tlv.param", 1);
    EXPECT_EQ(dotted.evaluate(), 1);

    struct Failure {
        const char *expression;
        std::function<void(ExprEvaluator &)> call;
        const char *message;
    };
    // The unknown check counts occurrences, so "$a" used twice is already too many. Positions in
    // parser messages refer to the substituted text: "$b" is at 1 in "3$b".
    const Failure failures[] = {
        {"$a * 2 + $a", [](ExprEvaluator &e) { e.evaluate(); },
         "Found More than one variable with unknown value in the expression: $a * 2 + $a"},
        {"$a + $b", [](ExprEvaluator &e) { e.evaluate(); },
         "Found More than one variable with unknown value in the expression: $a + $b"},
        {"$a + 1", [](ExprEvaluator &e) { e.setVarValue("$z", 1); }, "Unknown variable: $z"},
        {"$a + 1", [](ExprEvaluator &e) { e.getVarValue("$a"); }, "Unknown variable: $a"},
        {"$a$b", [](ExprEvaluator &e) { e.setVarValue("$a", 3), e.evaluate(); },
         "Failed to evaluate the expression(3$b): Unexpected token \"$b \" found at position 1.\n the "
         "original "
         "expression is: $a$b"},
        {"foo(1)", [](ExprEvaluator &e) { e.evaluate(); },
         "Failed to evaluate the expression(foo(1)): Unexpected token \"foo\" found at position 0.\n the "
         "original expression is: foo(1)"},
    };
    for (const Failure &f : failures) {
        ExprEvaluator e(f.expression);
        EXPECT_EQ(outcome([&] { f.call(e); }), f.message) << f.expression;
    }
}

TEST(ExprEvaluator, UnknownVariableIsReplacedWhereItFirstAppears)
{
    // "$a" also starts "$ab": the plain-text search replaces that first occurrence.
    ExprEvaluator e("$ab + $a");
    e.setVarValue("$ab", 5);
    EXPECT_EQ(outcome([&] { e.evaluate(); }), "ok");
    EXPECT_EQ(e.getVarValue("$a"), 0);

    // An expression that is only the unknown gives 0, and the name can be read afterwards.
    ExprEvaluator missing("$x");
    EXPECT_EQ(missing.evaluate(), 0);
    EXPECT_EQ(missing.getVarValue("$x"), 0);
}

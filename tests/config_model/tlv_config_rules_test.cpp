// Limit and rule checks, and the muParser behaviour they rely on (Debian's muParser 2.3).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config_base/qvrcfg_exception.h"
#include "config_model/tlv_config.h"
#include "model_test_support.h"

namespace
{

// Each parameter gets 16 bits of its own and a value.
struct Fixture : TlvFixture {
    // The 16 bytes leave room for the 16-bit parameters that add() lays out one after another; the
    // name matters only when a rule of another configuration refers to this one.
    explicit Fixture(const char *name = "t") : TlvFixture(tlvRow(name).set("size", "16")) {}
    // Hides TlvFixture::add and overwrites the row's offset and size, so a test that needs its own
    // layout, as for a text or an array, must call TlvFixture::add by its full name.
    TlvParam &add(Row row, const char *value)
    {
        // The count is taken before the parameter is added, so the first one lands at 0x0.0, the
        // second at 0x2.0 and the third at 0x4.0, without overlap.
        std::string offset = "0x" + std::to_string(2 * tlv.params.size()) + ".0";
        TlvParam &param = TlvFixture::add(row.set("offset", offset.c_str()).set("size", "0x0.16"));
        param.setValueText(value);
        return param;
    }
};

// Gives "ok" when the check passes and the exception's message otherwise. Parameters of another
// configuration can be used in a rule only when that configuration is passed in others.
std::string check(const Fixture &f, const std::vector<TlvConfig *> &others = {})
{
    return outcome([&] { f.tlv.checkConstraints(others); });
}

// The start of the message for a broken rule; the cases append the names they expect, joined by a
// comma and a space.
const char kIllegal[] =
    "The Parameter P has Illegal constraint.\n"
    "Note: The constraint of this parameter is affected by the following parameters:\n";

}  // namespace

// OTHER is 3 in these cases, so "$OTHER + 3" is a maximum of 6: the value 7 is refused and 6
// passes, which makes the bound inclusive.
TEST(TlvConfigRules, Limits)
{
    struct Case {
        const char *what;
        const char *maxVal;
        const char *minVal;
        const char *value;
        const char *result;
    };
    // Values and limits are compared as unsigned 32-bit numbers but printed as signed ones. The
    // limit -1 is thus 4294967295: as a maximum it lets 65535 pass, as a minimum it refuses 65535
    // and the message shows -1. With both limits broken (5 is above 1 and below 3 * 10 = 30) only
    // the maximum is reported.
    const Case cases[] = {
        {"above the maximum", "$OTHER + 3", nullptr, "7",
         "Parameter P' value is larger than maximum allowed 6"},
        {"at the maximum", "$OTHER + 3", nullptr, "6", "ok"},
        {"below the minimum", nullptr, "$OTHER", "2", "Parameter P' value is smaller than minimum allowed 3"},
        {"both violated: the maximum first", "1", "$OTHER * 10", "5",
         "Parameter P' value is larger than maximum allowed 1"},
        {"limit -1 compares as 4294967295", "-1", nullptr, "65535", "ok"},
        {"minimum -1 shows as -1", nullptr, "0 - 1", "65535",
         "Parameter P' value is smaller than minimum allowed -1"},
        {"fractions truncate", "2.9", nullptr, "3", "Parameter P' value is larger than maximum allowed 2"},
        {"unknown function", "foo(1)", nullptr, "3", "Error parsing mathematical expression"},
        {"division by zero", "1 / 0", nullptr, "3", "Error parsing mathematical expression"},
        {"missing parameter", "$nothing", nullptr, "3",
         "The parameter nothing in the rule $nothing was not found\n"},
    };
    for (const Case &c : cases) {
        Fixture f;
        // OTHER has no tool name, so the limits find it by its name, while the messages call the
        // checked parameter by its tool name P.
        f.add(paramRow("OTHER", ""), "3");
        // A null text makes the column null, which means that there is no such limit.
        f.add(paramRow("p", "P").set("max_val", c.maxVal).set("min_val", c.minVal), c.value);
        EXPECT_EQ(check(f), c.result) << c.what;
    }
}

// A rule holds when its result, cut to an integer, is not 0. When it fails, the message lists the
// parameters it used in the order of their appearance, those of the temporary variables'
// expression first.
TEST(TlvConfigRules, Rules)
{
    struct Case {
        const char *what;
        const char *tempVars;
        const char *rule;
        const char *a;
        std::string result;
    };
    // With A = 1, "$A * 0.5" gives 0.5, which is cut to 0 and fails. The list of names is searched
    // as text before a name is added, so A is missing once AB is there. "$A$B" becomes "1$B",
    // because the variable right after a replaced one is passed over, and the parser refuses the
    // dollar sign.
    const Case cases[] = {
        {"rule holds", nullptr, "$A == 1", "1", "ok"},
        {"rule fails", nullptr, "$A == 1", "0", kIllegal + std::string("A")},
        {"each name once", nullptr, "$A == 1 && $A > 0", "0", kIllegal + std::string("A")},
        {"a name inside an earlier one is left out", nullptr, "$AB == 1 || $A == 1", "0",
         kIllegal + std::string("AB")},
        {"several names", nullptr, "$B == 1 && $A == 1", "0", kIllegal + std::string("B, A")},
        {"temporary variables are not listed", "$_t = $B + 1", "$_t == 1 && $A == 1", "0",
         kIllegal + std::string("B, A")},
        {"fraction below 1 counts as 0", nullptr, "$A * 0.5", "1", kIllegal + std::string("A")},
        {"adjacent variables", nullptr, "$A$B", "1", "Error parsing mathematical expression"},
    };
    for (const Case &c : cases) {
        Fixture f;
        // A varies by case; AB stays 0 and B stays 2, so "$_t = $B + 1" gives 3 and "$_t == 1"
        // fails.
        f.add(paramRow("A", ""), c.a);
        f.add(paramRow("AB", ""), "0");
        f.add(paramRow("B", ""), "2");
        f.add(paramRow("p", "P").set("temp_vars", c.tempVars).set("rule", c.rule), "0");
        EXPECT_EQ(check(f), c.result.c_str()) << c.what;
    }
}

// The temporary variable is worked out before the limit that uses it: 3 + 4 = 7, so 8 is refused
// and 7 passes. A parameter of another configuration is written as the configuration's name, a dot
// and the parameter's name.
TEST(TlvConfigRules, TemporaryVariableAndOtherConfigurations)
{
    Fixture other("OTHER_TLV");
    other.add(paramRow("B", ""), "4");
    Fixture f;
    f.add(paramRow("A", ""), "3");
    TlvParam &p =
        f.add(paramRow("p", "P").set("temp_vars", "$_t = $A + $OTHER_TLV.B").set("max_val", "$_t"), "8");
    EXPECT_EQ(check(f, {&other.tlv}), "Parameter P' value is larger than maximum allowed 7");
    p.setValueText("7");
    EXPECT_EQ(check(f, {&other.tlv}), "ok");
    // The value 7 passed just above; without the other configuration the expression itself fails,
    // and the message quotes the temporary variable's expression, not the limit.
    EXPECT_EQ(check(f), "The parameter OTHER_TLV.B in the rule $_t = $A + $OTHER_TLV.B was not found\n");

    // The map collects the parameters used and the result. The temporary variable's key keeps its
    // underscore, although the parser knows the variable as t.
    RuleValueMap values;
    f.tlv.evalTempVars(p, {&other.tlv}, values);
    EXPECT_EQ(values, (RuleValueMap{{"A", 3}, {"OTHER_TLV.B", 4}, {"_t", 7}}));
}

// The value 5 breaks both the maximum 1 and the rule 0, which can never hold. At firmware version
// 0 neither is looked at; from version 2 on both count, and the limit is reported before the rule.
TEST(TlvConfigRules, ParametersOfLaterVersionsAreSkipped)
{
    Fixture f;
    f.add(paramRow("p", "P").set("max_val", "1").set("rule", "0").set("supported_from_version", "2"), "5");
    EXPECT_EQ(check(f), "ok");
    f.tlv.fwVersion = 2;
    EXPECT_EQ(check(f), "Parameter P' value is larger than maximum allowed 1");
}

// Replaces variables by their numbers as text, before the parser sees the expression. In temporary
// mode a name that starts with an underscore is kept as a parser variable without it, and the
// second result is the last such name: "$_u = 1, $_t = 2" gives t.
TEST(TlvConfigRules, Substitution)
{
    struct Case {
        const char *expression;
        bool temporary;
        const char *text;
        const char *variable;
    };
    // Numbers are written unsigned, so 0xFFFFFFFF becomes 4294967295 and not -1. Outside temporary
    // mode $_t is an ordinary name that the map lacks, hence the 0 in "0 = 3".
    const Case cases[] = {
        {"$a + 1", false, "3 + 1", ""},       {"$a$b", false, "3$b", ""},
        {"$missing * 2", false, "0 * 2", ""}, {"$_t = $a", true, "t = 3", "t"},
        {"$_t = $a", false, "0 = 3", ""},     {"$_u = 1, $_t = 2", true, "u = 1, t = 2", "t"},
        {"$big", false, "4294967295", ""},
    };
    for (const Case &c : cases) {
        // The map is built anew for each case because a substitution can add entries to it.
        RuleValueMap values = {{"a", 3}, {"big", 0xFFFFFFFF}};
        auto result = substituteRuleVars(c.expression, values, c.temporary);
        EXPECT_EQ(result.first, c.text) << c.expression;
        EXPECT_EQ(result.second, c.variable) << c.expression;
    }
    // A missing name does not fail here: it is replaced by 0 and stored in the map as 0. A caller
    // that must report missing parameters has to look before it substitutes.
    RuleValueMap values;
    substituteRuleVars("$missing", values, false);
    EXPECT_EQ(values, (RuleValueMap{{"missing", 0}}));
}

// Pins down the parser's features that limits and rules may use, so that a different parser or
// version shows up here and not as a changed verdict on a value.
TEST(TlvConfigRules, MuParserBehaviour)
{
    struct Case {
        const char *text;
        const char *variable;
        const char *result;
        int32_t value;
        int32_t variableValue;
    };
    // Only the variable passed in is defined, so an assignment to u fails when t was named. Of
    // expressions joined by commas the last gives the value: "t = 3, t + 1" gives 4 and leaves t
    // at 3. Results are cut toward zero (-2.9 gives -2) and keep their low 32 bits (4294967296 + 5
    // gives 5).
    const Case cases[] = {
        {"3 + 4", "", "ok", 7, 0},
        {"t = 3 + 4", "t", "ok", 7, 7},
        {"t = 3, t + 1", "t", "ok", 4, 3},
        {"u = 1, t = 2", "t", "Error parsing mathematical expression", 0, 0},
        {"3 == 3", "", "ok", 1, 0},
        {"2 != 2", "", "ok", 0, 0},
        {"3 > 2 && 0", "", "ok", 0, 0},
        {"0 || 1", "", "ok", 1, 0},
        {"1 ? 5 : 6", "", "ok", 5, 0},
        {"2^3", "", "ok", 8, 0},
        {"-0.5", "", "ok", 0, 0},
        {"2.9", "", "ok", 2, 0},
        {"-2.9", "", "ok", -2, 0},
        {"4294967296 + 5", "", "ok", 5, 0},
        {"0x10", "", "Error parsing mathematical expression", 0, 0},
        {"10 % 3", "", "Error parsing mathematical expression", 0, 0},
        {"!1", "", "Error parsing mathematical expression", 0, 0},
        {"", "", "Error parsing mathematical expression", 0, 0},
        {"(1", "", "Error parsing mathematical expression", 0, 0},
        {"3 = 4", "", "Error parsing mathematical expression", 0, 0},
        {"a + 1", "", "Error parsing mathematical expression", 0, 0},
        {"0 / 0", "", "Error parsing mathematical expression", 0, 0},
    };
    for (const Case &c : cases) {
        std::pair<int32_t, int32_t> result;
        EXPECT_EQ(outcome([&] { result = evalMathExpression(c.text, c.variable); }), c.result) << c.text;
        // After a failure the result was never assigned, so the numbers of such a case are
        // placeholders and are not compared.
        if (std::string(c.result) == "ok") {
            // The pair holds the variable's value first and the expression's value second.
            EXPECT_EQ(result.second, c.value) << c.text;
            EXPECT_EQ(result.first, c.variableValue) << c.text;
        }
    }
}

// A value is judged only by the limits and the rule it has: texts (STRING, BYTES) beside numbers are
// no obstacle, the number's limit still is; a text with a limit has no number to compare; a
// temporary variable is worked out even without a limit.
TEST(TlvConfigRules, TextsBesideNumbers)
{
    struct Case {
        const char *what;
        const char *type;
        const char *maxVal;
        const char *rule;
        const char *tempVars;
        const char *number;
        std::string result;
    };
    // N has the maximum 8 in every case, so 9 fails whatever the text beside it has. The rules on
    // the text name only N and are judged without reading the text; a limit on the text needs its
    // number and ends in the exception for that.
    const Case cases[] = {
        {"a string without limits", "STRING", nullptr, nullptr, nullptr, "7", "ok"},
        {"a byte string without limits", "BYTES", nullptr, nullptr, nullptr, "7", "ok"},
        {"the number above its limit", "STRING", nullptr, nullptr, nullptr, "9",
         "Parameter N' value is larger than maximum allowed 8"},
        {"a rule on a text", "STRING", nullptr, "$N == 7", nullptr, "7", "ok"},
        {"a rule a text breaks", "BYTES", nullptr, "$N == 7", nullptr, "6", kIllegal + std::string("N")},
        {"a limit on a text", "STRING", "8", nullptr, nullptr, "7", "Operation is not supported"},
        {"a temporary variable without a limit", "STRING", nullptr, nullptr, "$_t = $missing", "7",
         "The parameter missing in the rule $_t = $missing was not found\n"},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.add(paramRow("N", "N").set("max_val", "8"), c.number);
        // The base class's add keeps the offset 0x4, clear of N in the first two bytes, and sets
        // no value, so the text stays as it was built.
        f.TlvFixture::add(paramRow("p", "P")
                              .set("type", c.type)
                              .set("offset", "0x4")
                              .set("size", "0x8.0")
                              .set("array_length", "8")
                              .set("max_val", c.maxVal)
                              .set("rule", c.rule)
                              .set("temp_vars", c.tempVars));
        EXPECT_EQ(check(f), c.result) << c.what;
    }
}

// An array's limits and rule judge each element; its own name in them stands for that element.
TEST(TlvConfigRules, ArrayElements)
{
    struct Case {
        const char *what;
        const char *maxVal;
        const char *rule;
        std::vector<std::string> elements;
        std::string result;
    };
    // The limit's message uses the tool name P, the rule's list the name p. In the last case only
    // the fourth element breaks the limit, which shows that the check goes on to the end of the
    // array.
    const Case cases[] = {
        {"every element within", "4", nullptr, {"1", "2", "4", "0"}, "ok"},
        {"one element above",
         "4",
         nullptr,
         {"1", "5", "2", "0"},
         "Parameter P' value is larger than maximum allowed 4"},
        {"a rule on the element", nullptr, "$p != 3", {"1", "2", "0", "0"}, "ok"},
        {"a rule an element breaks", nullptr, "$p != 3", {"1", "3", "0", "0"}, std::string(kIllegal) + "p"},
        {"a limit from a scalar",
         "$OTHER",
         nullptr,
         {"3", "3", "3", "4"},
         "Parameter P' value is larger than maximum allowed 3"},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.add(paramRow("OTHER", ""), "3");
        // Four elements share 4 bytes, so each takes one; the offset 0x4 keeps them clear of
        // OTHER, which lies in the first two bytes.
        TlvParam &array = f.TlvFixture::add(paramRow("p", "P")
                                                .set("offset", "0x4")
                                                .set("size", "0x4.0")
                                                .set("array_length", "4")
                                                .set("max_val", c.maxVal)
                                                .set("rule", c.rule));
        array.setValueList(c.elements);
        EXPECT_EQ(check(f), c.result) << c.what;
    }
}

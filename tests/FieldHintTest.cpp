#include "FieldHintCases.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

// Beside HintCase, in its namespace, where GoogleTest looks for it.
void PrintTo(const HintCase& c, std::ostream* os)
{
    *os << c.name;
}

namespace {

class Hints : public ::testing::TestWithParam<HintCase> {};

TEST_P(Hints, SayWhatTheFieldNormallyHolds)
{
    const HintCase& c = GetParam();
    const std::optional<std::string> hint = FieldHint(c.kind, c.text);
    EXPECT_EQ(hint.has_value(), c.hinted) << c.text;
    if (hint) {
        EXPECT_EQ(hint->rfind("Expected ", 0), 0u) << *hint;
    }
}

INSTANTIATE_TEST_SUITE_P(FieldHints, Hints, ::testing::ValuesIn(kHints), CaseName());

} // namespace

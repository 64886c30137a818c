#include "FieldHints.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct HintCase {
    const char* name;
    FieldKind kind;
    const char* text;
    bool hinted;
};

void PrintTo(const HintCase& c, std::ostream* os)
{
    *os << c.name;
}

const HintCase kHints[] = {
    {"ipv4_plain", FieldKind::Ipv4Address, "192.168.1.10", false},
    {"ipv4_zeros_and_ones", FieldKind::Ipv4Address, "0.0.0.0", false},
    {"ipv4_all_255", FieldKind::Ipv4Address, "255.255.255.255", false},
    {"ipv4_number_over_255", FieldKind::Ipv4Address, "192.168.1.300", true},
    {"ipv4_three_numbers", FieldKind::Ipv4Address, "192.168.1", true},
    {"ipv4_five_numbers", FieldKind::Ipv4Address, "1.2.3.4.5", true},
    {"ipv4_empty_number", FieldKind::Ipv4Address, "1..2.3", true},
    {"ipv4_leading_zero", FieldKind::Ipv4Address, "192.168.01.1", true},
    {"ipv4_spaces", FieldKind::Ipv4Address, " 192.168.1.1", true},
    {"ipv4_letters", FieldKind::Ipv4Address, "abc", true},
    {"ipv4_trailing_dot", FieldKind::Ipv4Address, "1.2.3.4.", true},
    {"empty_gets_no_hint", FieldKind::Ipv4Address, "", false},
    {"mask_24", FieldKind::SubnetMask, "255.255.255.0", false},
    {"mask_8", FieldKind::SubnetMask, "255.0.0.0", false},
    {"mask_31", FieldKind::SubnetMask, "255.255.255.254", false},
    {"mask_32", FieldKind::SubnetMask, "255.255.255.255", false},
    {"mask_0", FieldKind::SubnetMask, "0.0.0.0", false},
    {"mask_with_a_gap", FieldKind::SubnetMask, "255.0.255.0", true},
    {"mask_ending_in_one", FieldKind::SubnetMask, "255.255.255.1", true},
    {"mask_not_an_address", FieldKind::SubnetMask, "255.255.255", true},
    {"port_low", FieldKind::Port, "1", false},
    {"port_high", FieldKind::Port, "65535", false},
    {"port_zero", FieldKind::Port, "0", true},
    {"port_too_high", FieldKind::Port, "65536", true},
    {"port_with_letter", FieldKind::Port, "80a", true},
    {"port_negative", FieldKind::Port, "-1", true},
    {"server_ipv4", FieldKind::ServerAddress, "10.0.0.1", false},
    {"server_host_name", FieldKind::ServerAddress, "server.example.com", false},
    {"server_single_label", FieldKind::ServerAddress, "velora-hub", false},
    {"server_digit_label", FieldKind::ServerAddress, "3com.example", false},
    {"server_final_dot", FieldKind::ServerAddress, "server.example.com.", false},
    {"server_bad_address", FieldKind::ServerAddress, "192.168.1.300", true},
    {"server_underscore", FieldKind::ServerAddress, "my_server", true},
    {"server_hyphen_at_start", FieldKind::ServerAddress, "-server.example", true},
    {"server_empty_label", FieldKind::ServerAddress, "server..example", true},
    {"server_space", FieldKind::ServerAddress, "server example", true},
    {"server_label_too_long", FieldKind::ServerAddress, "a234567890123456789012345678901234567890123456789012345678901234.example", true},
};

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

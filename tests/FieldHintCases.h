#pragma once

#include "FieldHints.h"

// The hint cases, one row each: the field's kind, a text, and whether the
// text gets a hint. Driven by FieldHintTest.cpp and by field_hint_cases,
// which prints the editor's verdicts for the Cockpit page's test to hold the
// page's hints to.

struct HintCase {
    const char* name;
    FieldKind kind;
    const char* text;
    bool hinted;
};

inline const HintCase kHints[] = {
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
    {"mask_leading_zero", FieldKind::SubnetMask, "255.255.255.00", true},
    {"port_low", FieldKind::Port, "1", false},
    {"port_high", FieldKind::Port, "65535", false},
    {"port_zero", FieldKind::Port, "0", true},
    {"port_too_high", FieldKind::Port, "65536", true},
    {"port_with_letter", FieldKind::Port, "80a", true},
    {"port_negative", FieldKind::Port, "-1", true},
    {"port_leading_zero", FieldKind::Port, "080", false},
    {"port_six_digits", FieldKind::Port, "000080", true},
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

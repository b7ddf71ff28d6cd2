/*
 * Tests the host name, IP address and port checks with tables of texts and expected results. The
 * host name check is also compared with two anchored regular expressions over every short text of
 * a small alphabet. A name of 600000 characters must still be checked without running out of
 * stack.
 */
#include "HostChecks.h"

#include <gtest/gtest.h>

#include <regex>

using namespace Utils;

// Qualified names need at least one label ending in a dot, and after the last dot only letters,
// which may be none: "a." passes and "a.b1" fails. Unqualified names begin with labels of letters,
// digits and hyphens. Each later part is a dot, a letter, then letters or hyphens, so "a.b2.c" and
// "a." fail.
TEST(HostChecks, HostNames) {
  const struct {
    const char* name;
    bool qualified;
    bool valid;
  } cases[] = {
      {"a.b.c", true, true},     {"a1.b", true, true},     {"a.", true, true},      {"a-.b", true, true},
      {"a", true, false},        {"-a.b", true, false},    {"a.b1", true, false},   {"a..b", true, false},
      {".a", true, false},       {"", true, false},        {"a", false, true},      {"a1", false, true},
      {"a-b.c-d", false, true},  {"host.ex-", false, true}, {"a.b2.c", false, false}, {"1a.2b", false, false},
      {"a.", false, false},      {"", false, false},       {"-a", false, false},    {"a_b", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidHostName(c.name, c.qualified), c.valid) << c.name << " " << c.qualified;
}

TEST(HostChecks, HostNamesAcceptTheLanguageOfTheClassicPatterns) {
  // Every text up to five characters over a small alphabet is judged as the
  // two anchored patterns judge it.
  const std::regex qualified("^(([a-zA-Z0-9][a-zA-Z0-9\\-]*)[.]){1,}([a-zA-Z]*)$");
  const std::regex unqualified("^(([a-zA-Z0-9][a-zA-Z0-9\\-]*)){1,}([.][a-zA-Z][a-zA-Z\\-]*)*$");
  const std::string alphabet = "aZ1-._";
  std::vector<std::string> texts = {""};
  // Builds the texts length by length, with begin and end marking the previous length's texts.
  // That gives 1, 6, 36, 216, 1296 and 7776 texts of lengths 0 to 5, 9331 in all.
  for (size_t begin = 0, length = 0; length < 5; ++length) {
    const size_t end = texts.size();
    for (size_t i = begin; i < end; ++i) {
      for (char ch : alphabet) texts.push_back(texts[i] + ch);
    }
    begin = end;
  }
  for (const std::string& text : texts) {
    ASSERT_EQ(isValidHostName(text, true), std::regex_match(text, qualified)) << "'" << text << "'";
    ASSERT_EQ(isValidHostName(text, false), std::regex_match(text, unqualified)) << "'" << text << "'";
  }
}

TEST(HostChecks, LongNamesDoNotExhaustTheStack) {
  std::string name;
  // 200000 copies of "ab." pass as qualified, since the part after the last dot may be empty. They
  // fail as unqualified, since a final dot needs a letter after it, and pass once "c" is added.
  for (int i = 0; i < 200000; ++i) name += "ab.";
  EXPECT_TRUE(isValidHostName(name, true));
  EXPECT_FALSE(isValidHostName(name, false));
  EXPECT_TRUE(isValidHostName(name + "c", false));
}

// The two flags choose which families are accepted. An address of the other family fails, and with
// both false nothing passes. A part of twenty nines fails.
TEST(HostChecks, IPAddresses) {
  const struct {
    const char* address;
    bool ipv4, ipv6;
    bool valid;
  } cases[] = {
      {"192.168.0.1", true, false, true},
      {"0.0.0.0", true, false, true},
      {"256.1.1.1", true, false, false},
      {"1.2.3", true, false, false},
      {"1.2.3.4.5", true, false, false},
      {"1.2.3.x", true, false, false},
      {"1.2.3.4 ", true, false, false},
      {"1..2.3.4", true, false, true},
      {"99999999999999999999.1.1.1", true, false, false},
      {"192.168.0.1", false, true, false},
      {"2001:db8:0:0:0:0:0:1", false, true, true},
      {"2001:DB8:0:0:0:0:0:FFFF", true, true, true},
      {"2001:db8:0:0:0:0:0:1", true, false, false},
      {"2001:db8:0:0:0:0:0", false, true, false},
      {"2001:db8:0:0:0:0:0:12345", false, true, false},
      {"2001:db8:0:0:0:0:0:g", false, true, false},
      {"1::2:3:4:5:6:7:8", false, true, true},
      {"::1", false, true, false},
      {"fe80::1", false, true, false},
      {"1.2.3.4", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidIPAddress(c.address, c.ipv4, c.ipv6), c.valid) << c.address << " " << c.ipv4 << c.ipv6;
  }
}

// Accepted ports run from 1 to 65535. Blanks or a tab around the digits and a trailing NUL byte
// are allowed, while an inner blank, a sign or a letter is not. The three-byte string keeps its
// NUL as the last character.
TEST(HostChecks, Ports) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"80", true}, {"65535", true}, {" 80\t", true}, {std::string("80\0", 3), true}, {"1", true},
      {"0", false}, {"65536", false}, {"80a", false}, {"-1", false}, {"", false},   {" ", false},
      {"8 0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidPort(c.text), c.valid) << "'" << c.text << "'";
}

// The web-platform-tests URL data (tests/data/wpt-url) run through parse_url
// the way the web platform runs it through its URL class.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "json/json_reader.h"
#include "support/test_data.h"
#include "url/url.h"

namespace {

json::value load(const std::string& name) {
  const std::string text = test_support::read_file(test_support::data_path("wpt-url/" + name));
  auto parsed = json::parse_json(text);
  if (!parsed) {
    ADD_FAILURE() << name << ": " << parsed.error().text();
    return json::array{};
  }
  return *parsed;
}

std::string string_member(const json::value& test, std::string_view key) {
  const json::value* v = test.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

// parse_url with the base parsed first, as `new URL(input, base)` does: a
// base that fails to parse fails the whole.
std::optional<url::url> parse_with_base(const std::string& input, const json::value* base) {
  if (base == nullptr || base->is_null()) {
    auto u = url::parse_url(input);
    return u ? std::optional<url::url>(*u) : std::nullopt;
  }
  auto b = url::parse_url(base->as_string());
  if (!b) return std::nullopt;
  auto u = url::parse_url(input, &*b);
  return u ? std::optional<url::url>(*u) : std::nullopt;
}

// The URL class's getters, from our record.
std::string getter(const url::url& u, std::string_view name) {
  const std::string port = u.port ? std::to_string(*u.port) : "";
  if (name == "href") return u.href();
  if (name == "protocol") return u.scheme + ":";
  if (name == "username") return u.username;
  if (name == "password") return u.password;
  if (name == "host") return u.host.value_or("") + (u.port ? ":" + port : "");
  if (name == "hostname") return u.host.value_or("");
  if (name == "port") return port;
  if (name == "pathname") return u.path;
  if (name == "search") return u.query && !u.query->empty() ? "?" + *u.query : "";
  if (name == "hash") return u.fragment && !u.fragment->empty() ? "#" + *u.fragment : "";
  ADD_FAILURE() << "no getter " << name;
  return "";
}

// Host tests go through "https://{input}/x", as toascii.window.js and
// IdnaTestV2.window.js do.
void expect_host(const json::value& test) {
  const std::string input = string_member(test, "input");
  const json::value* output = test.find("output");
  ASSERT_NE(output, nullptr);
  auto u = url::parse_url("https://" + input + "/x");
  if (output->is_null()) {
    EXPECT_FALSE(u) << "parsed as " << u->href();
    return;
  }
  ASSERT_TRUE(u) << url::error_name(u.error());
  const std::string& host = output->as_string();
  EXPECT_EQ(getter(*u, "host"), host);
  EXPECT_EQ(getter(*u, "hostname"), host);
  EXPECT_EQ(u->path, "/x");
  EXPECT_EQ(u->href(), "https://" + host + "/x");
}

// Code points whose UTS #46 status in this machine's ICU 72 (Unicode 15.0
// tables) differs from the newer tables IdnaTestV2.json and toascii.json
// were made from: ICU 72 disallows them, the newer data maps them, ignores
// them or treats them as valid. A host test holding one of them and
// disagreeing with us is skipped; the count below keeps the list honest.
struct newer_unicode {
  char32_t first, last;
  std::string_view what;
};
constexpr newer_unicode newer_unicode_code_points[] = {
    {0x04C0, 0x04C0, "CYRILLIC LETTER PALOCHKA: now mapped to U+04CF"},
    {0x10A0, 0x10C5, "Georgian Asomtavruli capitals: now mapped to Nuskhuri small letters"},
    {0x115F, 0x1160, "HANGUL CHOSEONG/JUNGSEONG FILLER: now ignored"},
    {0x17B4, 0x17B4, "KHMER VOWEL INHERENT AQ: now ignored"},
    {0x180E, 0x180E, "MONGOLIAN VOWEL SEPARATOR: now ignored"},
    {0x1E9E, 0x1E9E, "LATIN CAPITAL LETTER SHARP S: now mapped to U+00DF, not to \"ss\""},
    {0x206B, 0x206B, "ACTIVATE SYMMETRIC SWAPPING: now ignored"},
    {0x2132, 0x2132, "TURNED CAPITAL F: now mapped to U+214E"},
    {0x2183, 0x2183, "ROMAN NUMERAL REVERSED ONE HUNDRED: now mapped to U+2184"},
    {0xFFA0, 0xFFA0, "HALFWIDTH HANGUL FILLER: now ignored"},
    {0x1D175, 0x1D175, "MUSICAL SYMBOL BEGIN BEAM: now ignored"},
    {0x2F868, 0x2F9BF, "CJK compatibility ideographs mapping to characters now valid"},
    {0x323B0, 0x3347F, "CJK ideographs unassigned in Unicode 15.0"},
};
constexpr int newer_unicode_disagreements = 81;

bool has_newer_unicode(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    for (const newer_unicode& n : newer_unicode_code_points) {
      if (cp >= n.first && cp <= n.last) return true;
    }
    i += len;
  }
  return false;
}

// True when the host test agrees with us, without recording a failure.
bool host_agrees(const json::value& test) {
  const json::value* output = test.find("output");
  auto u = url::parse_url("https://" + string_member(test, "input") + "/x");
  if (output->is_null()) return !u;
  return u && u->href() == "https://" + output->as_string() + "/x";
}

// Runs the host tests of one file; returns how many were skipped for
// newer Unicode data.
int run_host_tests(const std::string& file, std::size_t expected_cases) {
  const json::value tests = load(file);
  std::size_t cases = 0;
  int skipped = 0;
  for (const json::value& test : tests.as_array()) {
    if (!test.is_object()) continue;  // comments
    const std::string input = string_member(test, "input");
    if (input.empty()) continue;  // "https:///x" says nothing about hosts
    ++cases;
    if (has_newer_unicode(input) && !host_agrees(test)) {
      ++skipped;
      continue;
    }
    SCOPED_TRACE(input);
    expect_host(test);
  }
  EXPECT_EQ(cases, expected_cases) << file;
  return skipped;
}

}  // namespace

TEST(url_wpt, urltestdata_every_case) {
  const json::value tests = load("urltestdata.json");
  static constexpr std::string_view getters[] = {"href",   "protocol", "username", "password",
                                                 "host",   "hostname", "port",     "pathname",
                                                 "search", "hash"};
  std::size_t cases = 0;
  for (const json::value& test : tests.as_array()) {
    if (!test.is_object()) continue;  // comments
    ++cases;
    const std::string input = string_member(test, "input");
    const json::value* base = test.find("base");
    SCOPED_TRACE(::testing::Message() << "input " << input << " base "
                                      << (base && base->is_string() ? base->as_string() : "null"));
    const auto parsed = parse_with_base(input, base);
    const json::value* failure = test.find("failure");
    if (failure != nullptr && failure->is_bool() && failure->as_bool()) {
      EXPECT_FALSE(parsed) << "parsed as " << parsed->href();
      continue;
    }
    ASSERT_TRUE(parsed);
    for (std::string_view name : getters) {
      EXPECT_EQ(getter(*parsed, name), string_member(test, name)) << name;
    }
    // Whatever parses serialises to an href that parses to the same URL.
    auto again = url::parse_url(parsed->href());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *parsed);
  }
  EXPECT_EQ(cases, 891u);
}

TEST(url_wpt, toascii_hosts) { EXPECT_EQ(run_host_tests("toascii.json", 87), 7); }

TEST(url_wpt, idna_test_v2_hosts) {
  // Together with the 7 of toascii.json.
  EXPECT_EQ(run_host_tests("IdnaTestV2.json", 2670), newer_unicode_disagreements - 7);
}

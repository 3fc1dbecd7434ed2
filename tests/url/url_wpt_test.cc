// The web-platform-tests URL data (tests/data/wpt-url) run through parse_url
// the way the web platform runs it through its URL class.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <array>
#include <iostream>
#include <map>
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

// Code points whose UTS #46 status changed after Unicode 15.0 (ICU 72, the
// oldest ICU the program is built with), in the newer tables toascii.json and
// IdnaTestV2.json were made from. Where ICU's Unicode version is older than a
// row's `since`, ICU still has the old status and the host tests holding one
// of these code points disagree with the data: they are skipped. Each row
// that applies must account for exactly its counts of skipped tests, which
// keeps the list honest, and no other host test may disagree. The rows for
// Unicode 16.0 hold on ICU 76 (Debian 13) and not on ICU 72 (Debian 12); some
// may have changed in 15.1 already, which no supported release has.
using unicode_version = std::array<int, 2>;  // major, minor

struct unicode_change {
  char32_t first, last;
  std::string_view what;
  unicode_version since;            // the first Unicode version with the new status
  int in_toascii, in_idna_test_v2;  // the host tests it accounts for where it applies
};
constexpr unicode_change unicode_changes[] = {
    {0x04C0, 0x04C0, "CYRILLIC LETTER PALOCHKA: now mapped to U+04CF", {16, 0}, 1, 4},
    {0x10A0, 0x10C5, "Georgian Asomtavruli capitals: now mapped to Nuskhuri", {16, 0}, 0, 53},
    {0x115F, 0x1160, "HANGUL CHOSEONG/JUNGSEONG FILLER: now ignored", {16, 0}, 0, 3},
    {0x17B4, 0x17B4, "KHMER VOWEL INHERENT AQ: now ignored", {16, 0}, 0, 2},
    {0x180E, 0x180E, "MONGOLIAN VOWEL SEPARATOR: now ignored", {16, 0}, 1, 0},
    {0x1E9E, 0x1E9E, "LATIN CAPITAL LETTER SHARP S: now mapped to U+00DF", {16, 0}, 2, 2},
    {0x206B, 0x206B, "ACTIVATE SYMMETRIC SWAPPING: now ignored", {16, 0}, 1, 0},
    {0x2132, 0x2132, "TURNED CAPITAL F: now mapped to U+214E", {16, 0}, 0, 2},
    {0x2183, 0x2183, "ROMAN NUMERAL REVERSED ONE HUNDRED: now mapped to U+2184", {16, 0}, 1, 2},
    {0xFFA0, 0xFFA0, "HALFWIDTH HANGUL FILLER: now ignored", {16, 0}, 0, 1},
    {0x1D175, 0x1D175, "MUSICAL SYMBOL BEGIN BEAM: now ignored", {16, 0}, 0, 1},
    {0x2F868, 0x2F9BF, "CJK compatibility ideographs: now map to valid characters", {16, 0}, 1, 1},
    {0x323B0, 0x3347F, "CJK Unified Ideographs Extension J: new in Unicode 17.0", {17, 0}, 0, 3},
};

unicode_version icu_unicode_version() {
  UVersionInfo v;
  u_getUnicodeVersion(v);
  return {v[0], v[1]};
}

bool applies(const unicode_change& c) { return icu_unicode_version() < c.since; }

// The change, among those that apply, that a code point of `utf8` falls
// under; null when none does.
const unicode_change* applicable_change(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    for (const unicode_change& c : unicode_changes) {
      if (cp >= c.first && cp <= c.last && applies(c)) return &c;
    }
    i += len;
  }
  return nullptr;
}

// True when the host test agrees with us, without recording a failure.
bool host_agrees(const json::value& test) {
  const json::value* output = test.find("output");
  auto u = url::parse_url("https://" + string_member(test, "input") + "/x");
  if (output->is_null()) return !u;
  return u && u->href() == "https://" + output->as_string() + "/x";
}

// Runs the host tests of one file: every test agrees with us, but for those
// an applicable change accounts for, which are skipped and counted per
// change against `expected_of`.
void run_host_tests(const std::string& file, std::size_t expected_cases,
                    int unicode_change::*expected_of) {
  const json::value tests = load(file);
  std::size_t cases = 0;
  std::map<const unicode_change*, int> skipped;
  for (const json::value& test : tests.as_array()) {
    if (!test.is_object()) continue;  // comments
    const std::string input = string_member(test, "input");
    if (input.empty()) continue;  // "https:///x" says nothing about hosts
    ++cases;
    if (const unicode_change* c = applicable_change(input); c != nullptr && !host_agrees(test)) {
      ++skipped[c];
      continue;
    }
    SCOPED_TRACE(input);
    expect_host(test);
  }
  EXPECT_EQ(cases, expected_cases) << file;
  const unicode_version icu = icu_unicode_version();
  std::cout << file << ": ICU's Unicode " << icu[0] << "." << icu[1] << "\n";
  for (const unicode_change& c : unicode_changes) {
    if (!applies(c)) continue;
    std::cout << "  older than Unicode " << c.since[0] << "." << c.since[1] << ": " << c.what
              << ": " << skipped[&c] << " host tests skipped\n";
    EXPECT_EQ(skipped[&c], c.*expected_of) << c.what;
  }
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

TEST(url_wpt, toascii_hosts) { run_host_tests("toascii.json", 87, &unicode_change::in_toascii); }

TEST(url_wpt, idna_test_v2_hosts) {
  run_host_tests("IdnaTestV2.json", 2670, &unicode_change::in_idna_test_v2);
}

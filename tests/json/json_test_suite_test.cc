// The public JSON Test Suite parsing corpus (tests/data/json-test-suite):
// every y_ file must be accepted and every n_ file rejected; what our rules
// make of each i_ file is pinned in a table so that a change shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "json/json_reader.h"
#include "support/test_data.h"

namespace {

enum class verdict { accepted, rejected, not_utf8 };

const char* name_of(verdict v) {
  switch (v) {
    case verdict::accepted:
      return "accepted";
    case verdict::rejected:
      return "rejected";
    case verdict::not_utf8:
      return "not_utf8";
  }
  return "?";
}

struct outcome {
  verdict what;
  std::string detail;  // the reader's error text, when it rejects
};

// Bytes that are not UTF-8 never reach the reader: the message loop refuses
// such a line before parsing, so the harness stops them here too.
outcome judge(const std::string& bytes) {
  if (!base::is_valid_utf8(bytes)) return {verdict::not_utf8, ""};
  auto parsed = json::parse_json(bytes);
  if (parsed) return {verdict::accepted, ""};
  return {verdict::rejected, parsed.error().text()};
}

// (file, bytes) of every corpus file whose name begins with `prefix`.
std::vector<std::pair<std::string, std::string>> corpus(const std::string& prefix) {
  std::vector<std::pair<std::string, std::string>> files;
  const std::filesystem::path dir = test_support::data_path("json-test-suite/test_parsing");
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) {
      files.emplace_back(name, test_support::read_file(entry.path().string()));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(json_test_suite, every_y_file_is_accepted) {
  const auto files = corpus("y_");
  EXPECT_EQ(files.size(), 95u);
  for (const auto& [name, bytes] : files) {
    const outcome o = judge(bytes);
    EXPECT_EQ(o.what, verdict::accepted) << name << ": " << name_of(o.what) << " " << o.detail;
  }
}

TEST(json_test_suite, every_n_file_is_rejected) {
  const auto files = corpus("n_");
  EXPECT_EQ(files.size(), 188u);
  for (const auto& [name, bytes] : files) {
    const outcome o = judge(bytes);
    EXPECT_NE(o.what, verdict::accepted) << name;
  }
}

TEST(json_test_suite, i_files_do_what_our_rules_say) {
  const std::map<std::string, verdict> expected = {
      {"i_number_double_huge_neg_exp.json", verdict::accepted},
      {"i_number_huge_exp.json", verdict::rejected},  // number out of range at line 1 column 17
      {"i_number_neg_int_huge_exp.json",
       verdict::rejected},  // number out of range at line 1 column 9
      {"i_number_pos_double_huge_exp.json",
       verdict::rejected},  // number out of range at line 1 column 10
      {"i_number_real_neg_overflow.json",
       verdict::rejected},  // number out of range at line 1 column 15
      {"i_number_real_pos_overflow.json",
       verdict::rejected},  // number out of range at line 1 column 14
      {"i_number_real_underflow.json", verdict::accepted},
      {"i_number_too_big_neg_int.json", verdict::accepted},
      {"i_number_too_big_pos_int.json", verdict::accepted},
      {"i_number_very_big_negative_int.json", verdict::accepted},
      {"i_object_key_lone_2nd_surrogate.json",
       verdict::rejected},  // lone leading surrogate in hex escape at line 1 column 8
      {"i_string_1st_surrogate_but_2nd_missing.json",
       verdict::rejected},  // unexpected end of hex escape at line 1 column 9
      {"i_string_1st_valid_surrogate_2nd_invalid.json",
       verdict::rejected},  // lone leading surrogate in hex escape at line 1 column 14
      {"i_string_UTF-16LE_with_BOM.json", verdict::not_utf8},
      {"i_string_UTF-8_invalid_sequence.json", verdict::not_utf8},
      {"i_string_UTF8_surrogate_U+D800.json", verdict::not_utf8},
      {"i_string_incomplete_surrogate_and_escape_valid.json",
       verdict::rejected},  // unexpected end of hex escape at line 1 column 10
      {"i_string_incomplete_surrogate_pair.json",
       verdict::rejected},  // lone leading surrogate in hex escape at line 1 column 8
      {"i_string_incomplete_surrogates_escape_valid.json",
       verdict::rejected},  // lone leading surrogate in hex escape at line 1 column 14
      {"i_string_invalid_lonely_surrogate.json",
       verdict::rejected},  // unexpected end of hex escape at line 1 column 9
      {"i_string_invalid_surrogate.json",
       verdict::rejected},  // unexpected end of hex escape at line 1 column 9
      {"i_string_invalid_utf-8.json", verdict::not_utf8},
      {"i_string_inverted_surrogates_U+1D11E.json",
       verdict::rejected},  // lone leading surrogate in hex escape at line 1 column 8
      {"i_string_iso_latin_1.json", verdict::not_utf8},
      {"i_string_lone_second_surrogate.json",
       verdict::rejected},  // lone leading surrogate in hex escape at line 1 column 8
      {"i_string_lone_utf8_continuation_byte.json", verdict::not_utf8},
      {"i_string_not_in_unicode_range.json", verdict::not_utf8},
      {"i_string_overlong_sequence_2_bytes.json", verdict::not_utf8},
      {"i_string_overlong_sequence_6_bytes.json", verdict::not_utf8},
      {"i_string_overlong_sequence_6_bytes_null.json", verdict::not_utf8},
      {"i_string_truncated-utf-8.json", verdict::not_utf8},
      {"i_string_utf16BE_no_BOM.json", verdict::not_utf8},
      {"i_string_utf16LE_no_BOM.json", verdict::not_utf8},
      {"i_structure_500_nested_arrays.json",
       verdict::rejected},  // recursion limit exceeded at line 1 column 128
      {"i_structure_UTF-8_BOM_empty_object.json",
       verdict::rejected},  // expected value at line 1 column 1
  };
  const auto files = corpus("i_");
  EXPECT_EQ(files.size(), expected.size());
  for (const auto& [name, bytes] : files) {
    const outcome o = judge(bytes);
    auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << name << " is missing from the table: " << name_of(o.what);
    EXPECT_EQ(o.what, it->second) << name << ": " << name_of(o.what) << " " << o.detail;
  }
}

}  // namespace

// The tool catalogue against its listing in tests/data/tools_list.golden.json
// (written by scripts/update-tools-golden.sh): the tools, their order, and the
// exact name check, all read from the golden file.
#include "tools/catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_reader.h"
#include "json/json_writer.h"
#include "support/test_data.h"

namespace {

json::value golden() {
  auto parsed =
      json::parse_json(test_support::read_file(test_support::data_path("tools_list.golden.json")));
  EXPECT_TRUE(parsed) << "tools_list.golden.json does not read";
  return parsed ? std::move(*parsed) : json::value{};
}

TEST(catalogue, tools_list_is_the_golden_listing) {
  const json::value listing = golden();
  EXPECT_EQ(json::to_compact_text(tools::tool_defs()), json::to_compact_text(listing));
  EXPECT_EQ(tools::tool_defs(), tools::tool_defs());
  // Every schema is read whole: a schema text that does not parse would be
  // listed as null.
  for (const tools::tool& t : tools::catalogue) {
    EXPECT_TRUE(json::parse_json(t.input_schema)) << t.name;
  }
}

TEST(catalogue, a_call_is_forwarded_for_the_listed_names_only) {
  const json::value listing = golden();
  const auto& listed = listing.find("tools")->as_array();
  ASSERT_EQ(listed.size(), tools::catalogue.size());
  for (const json::value& t : listed) {
    const std::string name(t.find("name")->as_string());
    SCOPED_TRACE(name);
    EXPECT_TRUE(tools::is_tool_name(name));
    std::string upper = name;
    upper[0] = char(upper[0] - 'a' + 'A');
    EXPECT_FALSE(tools::is_tool_name(upper));
    EXPECT_FALSE(tools::is_tool_name(name + " "));
    EXPECT_FALSE(tools::is_tool_name(name.substr(1)));
  }
  EXPECT_FALSE(tools::is_tool_name(""));
}

}  // namespace

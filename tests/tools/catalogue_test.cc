#include "tools/catalogue.h"

#include <gtest/gtest.h>

#include "tools/tool_names.h"

TEST(catalogue, four_tools_in_order_with_their_description_lengths) {
  const json::value defs = tools::tool_defs();
  const auto& list = defs.find("tools")->as_array();
  ASSERT_EQ(list.size(), 4u);
  struct row {
    std::string_view name;
    std::size_t description_bytes;
  };
  const row rows[] = {{"verify", 273}, {"ask", 186}, {"attest", 216}, {"gaps", 118}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(list[i].find("name")->as_string(), rows[i].name);
    EXPECT_EQ(tools::tool_names[i], rows[i].name);
    EXPECT_EQ(list[i].find("description")->as_string().size(), rows[i].description_bytes);
    EXPECT_EQ(list[i].as_object().size(), 3u);
  }
  EXPECT_EQ(defs, tools::tool_defs());
}

TEST(catalogue, name_check_is_exact) {
  EXPECT_TRUE(tools::is_tool_name("verify"));
  EXPECT_FALSE(tools::is_tool_name("Verify"));
  EXPECT_FALSE(tools::is_tool_name("ask "));
  EXPECT_FALSE(tools::is_tool_name(""));
}

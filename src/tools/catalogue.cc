#include "tools/catalogue.h"

#include "json/json_reader.h"

namespace tools {

json::value tool_defs() {
  json::array listed;
  for (const tool& t : catalogue) {
    // The schemas are the program's own text; the catalogue test reads each.
    auto schema = json::parse_json(t.input_schema);
    listed.push_back(json::object{{"name", t.name},
                                  {"description", t.description},
                                  {"inputSchema", schema ? std::move(*schema) : json::value{}}});
  }
  return json::object{{"tools", std::move(listed)}};
}

}  // namespace tools

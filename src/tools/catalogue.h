#pragma once

#include <array>
#include <string_view>

#include "json/json_value.h"

namespace tools {

// One tool as tools/list describes it. The input schema is JSON text; the
// listing reads it into the reply, where its keys come out in byte order.
struct tool {
  std::string_view name;
  std::string_view description;
  std::string_view input_schema;
};

// The tools this server offers, in the order tools/list gives them. Every
// name, the check of a tools/call's name and the tools/list answer come from
// this table; tests/data/tools_list.golden.json is its listing
// (scripts/update-tools-golden.sh writes it anew).
inline constexpr std::array<tool, 4> catalogue = {{
    {"verify",
     "Verify a claim about an entity against the Vantelmor Law Graph. Returns "
     "confirmed/contradicted/unknown with a signed receipt citing the law that fired. Use this "
     "before stating any fact about food nutrition, clinical dosing, aviation, nuclear energy, "
     "cold-chain, or finance.",
     R"({"type":"object",
         "properties":{"entity":{"type":"object","description":"the entity's known attributes"},
                       "claim":{"type":"object","description":"the attribute(s) being asserted"}},
         "required":["claim"]})"},
    {"ask",
     "Ask which laws in the Vantelmor graph govern a given attribute. Returns the citations and "
     "Corvish statements. Use this before proposing new data or when uncertain what constraints "
     "apply.",
     R"({"type":"object","properties":{"attribute":{"type":"string"}},"required":["attribute"]})"},
    // The dash is U+2014 EM DASH, sent as its three UTF-8 bytes.
    {"attest",
     "Record aggregate law-coverage statistics for a customer dataset and receive a signed "
     "attestation with a Data Quality score. This is federated mode \xE2\x80\x94 never send raw "
     "rows, only pre-computed stats from vantelmor-edge.",
     R"({"type":"object",
         "properties":{"customer_hash":{"type":"string"},
                       "domain":{"type":"string"},
                       "verifier_version":{"type":"string"},
                       "reports":{"type":"array",
                                  "items":{"type":"object",
                                           "properties":{"law_id":{"type":"string"},
                                                         "n_tested":{"type":"integer"},
                                                         "n_passed":{"type":"integer"},
                                                         "customer_signature":{"type":"string"}}}}},
         "required":["customer_hash","domain","reports"]})"},
    {"gaps",
     "Enumerate attributes in a domain that no law currently covers. Use this to find high-value "
     "law-proposal opportunities.",
     R"({"type":"object","properties":{"domain":{"type":"string"}},"required":["domain"]})"},
}};

// Whether a tools/call may be forwarded for `name`: it equals a tool's name
// byte for byte.
inline constexpr bool is_tool_name(std::string_view name) {
  for (const tool& t : catalogue) {
    if (t.name == name) return true;
  }
  return false;
}

// The answer to "tools/list": {"tools":[...]}, each tool with its name,
// description and input schema, in catalogue order. A new value on every
// call, always equal.
json::value tool_defs();

}  // namespace tools

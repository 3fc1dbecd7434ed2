#include "tools/catalogue.h"

namespace tools {
namespace {

constexpr std::string_view verify_description =
    "Verify a claim about an entity against the Vantelmor Law Graph. Returns "
    "confirmed/contradicted/unknown with a signed receipt citing the law that fired. Use this "
    "before stating any fact about food nutrition, clinical dosing, aviation, nuclear energy, "
    "cold-chain, or finance.";

constexpr std::string_view ask_description =
    "Ask which laws in the Vantelmor graph govern a given attribute. Returns the citations and "
    "Corvish statements. Use this before proposing new data or when uncertain what constraints "
    "apply.";

// The dash is U+2014 EM DASH, sent as its three UTF-8 bytes.
constexpr std::string_view attest_description =
    "Record aggregate law-coverage statistics for a customer dataset and receive a signed "
    "attestation with a Data Quality score. This is federated mode \xE2\x80\x94 never send raw "
    "rows, only pre-computed stats from vantelmor-edge.";

constexpr std::string_view gaps_description =
    "Enumerate attributes in a domain that no law currently covers. Use this to find high-value "
    "law-proposal opportunities.";

json::value typed(std::string_view type) { return json::object{{"type", type}}; }

json::value described(std::string_view type, std::string_view description) {
  return json::object{{"type", type}, {"description", description}};
}

json::value tool(std::string_view name, std::string_view description, json::object properties,
                 json::array required) {
  return json::object{
      {"name", name},
      {"description", description},
      {"inputSchema", json::object{{"type", "object"},
                                   {"properties", std::move(properties)},
                                   {"required", std::move(required)}}},
  };
}

}  // namespace

json::value tool_defs() {
  json::value report = json::object{
      {"type", "object"},
      {"properties", json::object{{"law_id", typed("string")},
                                  {"n_tested", typed("integer")},
                                  {"n_passed", typed("integer")},
                                  {"customer_signature", typed("string")}}},
  };
  return json::object{
      {"tools",
       json::array{
           tool("verify", verify_description,
                json::object{{"entity", described("object", "the entity's known attributes")},
                             {"claim", described("object", "the attribute(s) being asserted")}},
                json::array{"claim"}),
           tool("ask", ask_description, json::object{{"attribute", typed("string")}},
                json::array{"attribute"}),
           tool("attest", attest_description,
                json::object{
                    {"customer_hash", typed("string")},
                    {"domain", typed("string")},
                    {"verifier_version", typed("string")},
                    {"reports", json::object{{"type", "array"}, {"items", std::move(report)}}}},
                json::array{"customer_hash", "domain", "reports"}),
           tool("gaps", gaps_description, json::object{{"domain", typed("string")}},
                json::array{"domain"}),
       }}};
}

}  // namespace tools

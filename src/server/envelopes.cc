/*
 * Builds the server's replies and progress notifications and turns each into one line of JSON. ok,
 * err and the tool result constructor each put one alternative into reply_, and a default reply
 * holds none; write_line later picks the pieces of text that fit the alternative. ok_line_size
 * adds up the same pieces without writing, so the room for a result can be worked out before there
 * is one.
 */
#include "server/envelopes.h"

#include <string_view>
#include <type_traits>
#include <utility>

#include "base/fill.h"
#include "base/version.h"
#include "json/json_writer.h"

namespace server {
namespace {

// The pieces of the compact texts of the two replies around their id, code,
// message and result; the keys are in byte order.
constexpr std::string_view before_id = R"({"id":)";
constexpr std::string_view before_result = R"(,"jsonrpc":"2.0","result":)";
constexpr std::string_view line_end = "}\n";
constexpr std::string_view before_code = R"({"error":{"code":)";
constexpr std::string_view before_message = R"(,"message":)";
// The leading brace closes the error object, which makes id its sibling rather than a member of
// it.
constexpr std::string_view before_error_id = R"(},"id":)";
constexpr std::string_view error_line_end = ",\"jsonrpc\":\"2.0\"}\n";
constexpr std::string_view before_progress_message =
    R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":)";

}  // namespace

// Must count just what write_line puts out for a success. For id 7 and the result {} that is 6 + 1
// + 26 + 2 + 2 = 37 bytes, line feed included.
std::size_t ok_line_size(const request_id& id, std::size_t result_bytes) {
  return before_id.size() + id.compact_size() + before_result.size() + result_bytes +
         line_end.size();
}

json::value initialize_result() {
  return json::object{
      {"capabilities", json::object{{"tools", json::object{}}}},
      {"protocolVersion", "2024-11-05"},
      {"serverInfo",
       json::object{{"name", base::program_name}, {"version", base::program_version}}},
  };
}

std::string progress_line(std::string_view token, std::string_view message, std::uint64_t progress,
                          std::optional<std::uint64_t> total) {
  std::string line(before_progress_message);
  json::append_json_string(line, message);
  // The token goes in as it stands because it is already compact JSON text; quoting it again would
  // change the value the host matches on.
  line += base::fill(R"(,"progress":{},"progressToken":{})", progress, token);
  // Progress also counts steps, so it can pass a short answer's length: after 4 counted steps, 2
  // of 3 bytes are reported as progress 5, and a total of 3 is left out.
  if (total && *total >= progress) line += base::fill(R"(,"total":{})", *total);
  line += "}}\n";
  return line;
}

reply ok(request_id id, json::value result) {
  reply r;
  r.reply_ = reply::success{std::move(id), std::move(result)};
  return r;
}

reply err(request_id id, std::int32_t code, std::string_view message) {
  reply r;
  r.reply_ = reply::error{std::move(id), code, std::string(message)};
  return r;
}

reply::reply(request_id id, service::tool_result result)
    : reply_(tool_call{std::move(id), std::move(result)}) {}

bool reply::is_none() const noexcept { return std::holds_alternative<std::monostate>(reply_); }

const request_id& reply::id() const noexcept {
  // The function returns a reference, so a reply without an id needs an object that outlives the
  // call.
  static const request_id none;
  return std::visit(
      [](const auto& r) -> const request_id& {
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, std::monostate>) {
          return none;
        } else {
          return r.id;
        }
      },
      reply_);
}

bool reply::write_line(json::text_sink& sink) const {
  if (is_none()) return true;
  json::text_writer out(sink);
  // An error is written apart from the other two because its object comes before the id, so even
  // the line's opening differs.
  if (const auto* e = std::get_if<error>(&reply_)) {
    out.raw(before_code);
    out.compact(json::value(e->code));
    out.raw(before_message);
    out.compact(json::value(e->message));
    out.raw(before_error_id);
    out.compact(e->id.text());
    out.raw(error_line_end);
    return out.finish();
  }
  out.raw(before_id);
  if (const auto* s = std::get_if<success>(&reply_)) {
    out.compact(s->id.text());
    out.raw(before_result);
    out.compact(s->result);
  } else {
    const auto& call = std::get<tool_call>(reply_);
    out.compact(call.id.text());
    out.raw(before_result);
    call.result.write(out);
  }
  out.raw(line_end);
  return out.finish();
}

}  // namespace server

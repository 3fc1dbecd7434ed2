#include "service/forward.h"

#include <cstdint>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "base/fill.h"
#include "base/utf8.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "service/endpoint.h"
#include "service/tool_result.h"
#include "tools/catalogue.h"
#include "url/credentials.h"

namespace service {
namespace {

using json::object;
using json::value;

constexpr std::string_view out_of_memory_text =
    "out of memory: the call needs more than the memory limit allows";

// A status of 400 or more, with its body when it could be read.
struct error_status {
  std::uint16_t code = 0;
  base::big_array<char> body;
};

// Why an exchange gave no answer to read: the transport failure, the read
// error of the body, or a status of 400 or more.
using exchange_failure = std::variant<http::failure, http::read_error, error_status>;

// The text the unreachable form shows after "upstream unreachable: ".
std::string failure_text(const exchange_failure& failed) {
  if (const auto* sent = std::get_if<http::failure>(&failed)) return sent->display_text();
  if (const auto* read = std::get_if<http::read_error>(&failed)) return read->text();
  const error_status& status = std::get<error_status>(failed);
  return base::fill("HTTP {}: {}", status.code, base::as_text(status.body));
}

// What the exchange came to: the body text of a status below 400, or why
// there is none.
base::result<base::big_array<char>, exchange_failure> exchange(
    std::string_view url, std::string_view body, const http::client_settings& settings,
    http::exchange_options options, call_outcome& outcome) {
  http::client client(settings, options);
  // The request's fixed header lines are the client's; the call gives only
  // what varies, the URL and the body.
  auto sent = client.send(client.make_request("POST", url), body);
  if (!sent) {
    outcome.text = sent.error().display_text();
    return base::unexpected(exchange_failure{std::move(sent.error())});
  }

  auto text = sent->read_body_buffer();
  const std::uint16_t status = sent->status();
  outcome.text = text ? base::fill("HTTP {}, {} bytes", status, text->size())
                      : base::fill("HTTP {}, {}", status, text.error().text());
  if (status >= 400) {
    error_status failed{.code = status, .body = {}};
    if (text) failed.body = std::move(*text);
    return base::unexpected(exchange_failure{std::move(failed)});
  }
  if (!text) return base::unexpected(exchange_failure{std::move(text.error())});
  return std::move(*text);
}

// The unreachable form. The endpoint is shown with its credentials masked,
// like the start-up line: a host's log must not hold the password. Every
// failure passes here, and its text can carry a peer's bytes (a Location
// value, names from a certificate): bytes that are not UTF-8 are decoded
// lossily, so the reply a host reads is UTF-8.
value unreachable(const exchange_failure& failed) {
  std::string text = failure_text(failed);
  if (!base::is_valid_utf8(text)) text = base::decode_lossy(text);
  return object{{"endpoint", url::mask_credentials(endpoint())},
                {"error", base::fill("upstream unreachable: {}", text)}};
}

// The too-large form, for an answer whose compact text is `answer_bytes` long
// and too long for the reply line. When the answer fits in some form of a
// reply with a one-byte id, it is the request id that leaves no room, and the
// text says so rather than blame the answer.
value too_large(std::size_t answer_bytes, bool fits_shortest_id, const result_room& room) {
  std::string error =
      fits_shortest_id
          ? base::fill("upstream answer of {} bytes too large beside a request id of {} bytes",
                       answer_bytes, room.id_bytes)
          : base::fill("upstream answer too large: {} bytes", answer_bytes);
  return object{{"endpoint", url::mask_credentials(endpoint())}, {"error", std::move(error)}};
}

// The tool result carrying `answer` in the fullest form whose compact text
// stays within `room`: structuredContent is left out first, then the pretty
// text gives way to the compact one, and an answer that fits in no form is
// replaced by the too-large form. The choice is made from sizes worked out
// beforehand, in one walk, so no text that is too long is ever made.
tool_result fitted_result(value answer, bool is_error, const result_room& room) {
  const json::text_sizes sizes = json::measure_texts(answer);
  if (auto form = fitting_answer_form(sizes, answer.is_object(), is_error, room.bytes)) {
    return tool_result(std::move(answer), is_error, *form);
  }
  const bool fits_shortest_id =
      fitting_answer_form(sizes, answer.is_object(), is_error, room.bytes_with_shortest_id)
          .has_value();
  return tool_result(too_large(sizes.compact, fits_shortest_id, room), true);
}

tool_result fitted_result(json::document answer, const result_room& room) {
  const json::text_sizes sizes = json::measure_texts(answer);
  const bool is_object = answer.root().is_object();
  if (auto form = fitting_answer_form(sizes, is_object, false, room.bytes)) {
    return tool_result(std::move(answer), false, *form);
  }
  const bool fits_shortest_id =
      fitting_answer_form(sizes, is_object, false, room.bytes_with_shortest_id).has_value();
  return tool_result(too_large(sizes.compact, fits_shortest_id, room), true);
}

// What the call comes to once its exchange and its answer are in hand.
tool_result carry_out(std::string_view url, arguments_text arguments,
                      const http::client_settings& settings, const call_options& options,
                      call_outcome& outcome) {
  const result_room& room = options.room;
  auto got = exchange(url, arguments.text, settings, options.exchange, outcome);
  // The request body is not kept while the answer is read into a document.
  std::string().swap(arguments.text);
  if (!got) return fitted_result(unreachable(got.error()), true, room);

  // The document takes the body when it reads one, and leaves it for the
  // parse form when it does not.
  auto parsed = json::parse_document(std::move(*got));
  if (!parsed) {
    outcome.text += ", not JSON";
    std::vector<json::member> members;
    members.emplace_back("error", base::fill("upstream JSON parse: {}", parsed.error().text()));
    members.emplace_back("raw", std::string(base::as_text(*got)));
    value parse_form = object::from_members(std::move(members));
    return fitted_result(std::move(parse_form), true, room);
  }
  return fitted_result(std::move(*parsed), room);
}

}  // namespace

tool_result out_of_memory_result(const result_room& room) {
  return fitted_result(object{{"endpoint", url::mask_credentials(endpoint())},
                              {"error", std::string(out_of_memory_text)}},
                       true, room);
}

base::result<tool_result, call_error> forward_tool_call(std::string_view name,
                                                        arguments_text arguments,
                                                        const http::client_settings& settings,
                                                        const call_options& options) {
  if (!tools::is_tool_name(name)) return base::unexpected(call_error::unknown_tool);
  std::string root = endpoint();
  while (!root.empty() && root.back() == '/') root.pop_back();
  const std::string url = base::fill("{}/{}", root, name);
  call_outcome unused;
  call_outcome& outcome = options.outcome != nullptr ? *options.outcome : unused;
  try {
    return carry_out(url, std::move(arguments), settings, options, outcome);
  } catch (const std::bad_alloc&) {
    // Whatever the call had allocated is released as it unwinds; what is
    // left is enough for the short error object.
    outcome.text = std::string(out_of_memory_text);
    return out_of_memory_result(options.room);
  }
}

}  // namespace service

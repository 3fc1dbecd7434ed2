#include "service/forward.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/fill.h"
#include "base/text_table.h"
#include "base/utf8.h"
#include "http/redirect.h"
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

constexpr base::text<> out_of_memory_text{
    "out of memory: the call needs more than the memory limit allows"};

// A status of 400 or more, with its body when it could be read.
struct error_status {
  std::uint16_t code = 0;
  base::big_array<char> body;
};

// Why an exchange gave no answer to read: the transport failure, the read
// error of the body, or a status of 400 or more.
using exchange_failure = std::variant<http::failure, http::read_error, error_status>;

// The texts of the service's error objects, the unreachable and the
// too-large forms: {"endpoint": the endpoint masked, "error": one of these}.
namespace error_texts {
constexpr base::text<1> unreachable{"upstream unreachable: {}"};
constexpr base::text<2> status{"HTTP {}: {}"};
constexpr base::text<2> too_large_beside_id{
    "upstream answer of {} bytes too large beside a request id of {} bytes"};
constexpr base::text<1> too_large{"upstream answer too large: {} bytes"};
// The parse form's: {"error": this, "raw": the answer as it came}.
constexpr base::text<1> not_json{"upstream JSON parse: {}"};
}  // namespace error_texts

// The text the unreachable form shows after "upstream unreachable: ".
std::string failure_text(const exchange_failure& failed) {
  if (const auto* sent = std::get_if<http::failure>(&failed)) return sent->display_text();
  if (const auto* read = std::get_if<http::read_error>(&failed)) return read->text();
  const error_status& status = std::get<error_status>(failed);
  return error_texts::status.fill(status.code, base::as_text(status.body));
}

// Texts from the exchange (URLs, a failure's text, which may quote a peer)
// are shown in the call log up to this many bytes, escaped as every text on
// standard error is.
constexpr std::size_t shown_bytes = 256;

std::string shown(std::string_view text) { return base::log_safe(text, shown_bytes); }

// The call log's hints at what a common failure most likely comes from,
// written after the failure's text.
enum class hint { plain_http_answer, no_scheme, timed_out, too_big, count_ };

constexpr base::text_table<hint, 0, hint::plain_http_answer, hint::timed_out> fixed_hints{{
    {hint::plain_http_answer, " (the port answered in plain HTTP: use http:// for it)"},
    {hint::no_scheme, " (the URL must begin with http:// or https://)"},
}};
constexpr base::text_table<hint, 1, hint::timed_out> limit_hints{{
    {hint::timed_out, " (no answer within {})"},
    {hint::too_big, " (an answer over {} is not read)"},
}};

// "30 s", or "1500 ms" for a limit that is not whole seconds.
std::string duration_text(std::chrono::nanoseconds d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  if (ms % 1000 == 0) return base::fill("{} s", ms / 1000);
  return base::fill("{} ms", ms);
}

std::string hint_text(hint which, std::chrono::nanoseconds overall_limit) {
  switch (which) {
    case hint::timed_out:
      return limit_hints.fill(which, duration_text(overall_limit));
    case hint::too_big:
      return limit_hints.fill(which, base::fill("{} MiB", http::max_body_bytes / (1024 * 1024)));
    case hint::plain_http_answer:
    case hint::no_scheme:
    case hint::count_:
      break;
  }
  return std::string(fixed_hints.text(which));
}

std::optional<hint> hint_for(const http::failure& failed, std::string_view url) {
  switch (failed.sign) {
    case http::failure_sign::timed_out:
      return hint::timed_out;
    case http::failure_sign::plain_http_answer:
      return hint::plain_http_answer;
    case http::failure_sign::bad_request_url:
      if (!names_http_scheme(url)) return hint::no_scheme;
      break;
    case http::failure_sign::none:
      break;
  }
  return std::nullopt;
}

std::optional<hint> hint_for(const http::read_error& failed) {
  if (failed.why == http::read_error::reason::too_big) return hint::too_big;
  if (failed.why == http::read_error::reason::stream &&
      failed.stream.failed == net::error::what::timed_out) {
    return hint::timed_out;
  }
  return std::nullopt;
}

// `text` for the call log, with the hint when there is one.
std::string with_hint(std::string text, std::optional<hint> which,
                      std::chrono::nanoseconds overall_limit) {
  if (which) text += hint_text(*which, overall_limit);
  return text;
}

// "HTTP 404 from http://127.0.0.1:8787/gaps": the status and the URL that
// answered, masked.
std::string status_from(const http::response& answer) {
  return base::fill("HTTP {} from {}", answer.status(), shown(answer.url().display_href()));
}

// The log's words for a final response that is a redirect the client did not
// follow (a 307 or 308 to the POST, or another 3xx with a Location), or
// nothing for any other response.
std::optional<std::string> unfollowed_redirect(const http::response& answer) {
  if (!http::is_redirect_candidate(answer.status())) return std::nullopt;
  const std::string* location = answer.header("Location");
  if (location == nullptr) return std::nullopt;
  auto target = url::parse_url(*location, &answer.url());
  const std::string to = target ? target->display_href() : url::mask_url(*location);
  return base::fill("{} to {}, not followed (only 301, 302 and 303 are)", status_from(answer),
                    shown(to));
}

// What the exchange came to: the body text of a status below 400, or why
// there is none. `outcome` gets the call log's words for it; `says_all` tells
// whether they need nothing about the body added.
base::result<base::big_array<char>, exchange_failure> exchange(
    std::string_view url, std::string_view body, const http::client_settings& settings,
    http::exchange_options options, call_outcome& outcome, bool& says_all) {
  const std::chrono::nanoseconds overall_limit = settings.overall_limit;
  http::client client(settings, options);
  // The request's fixed header lines are the client's; the call gives only
  // what varies, the URL and the body.
  auto sent = client.send(client.make_request("POST", url), body);
  if (!sent) {
    outcome.text =
        with_hint(shown(sent.error().display_text()), hint_for(sent.error(), url), overall_limit);
    return base::unexpected(exchange_failure{std::move(sent.error())});
  }

  auto text = sent->read_body_buffer();
  const std::uint16_t status = sent->status();
  if (auto redirect = unfollowed_redirect(*sent); redirect && text) {
    outcome.text = std::move(*redirect);
    says_all = true;
  } else if (text) {
    outcome.text = base::fill("{}, {} bytes", status_from(*sent), text->size());
  } else {
    outcome.text = with_hint(base::fill("{}, {}", status_from(*sent), shown(text.error().text())),
                             hint_for(text.error()), overall_limit);
  }
  if (status >= 400) {
    error_status failed{.code = status, .body = {}};
    if (text) failed.body = std::move(*text);
    return base::unexpected(exchange_failure{std::move(failed)});
  }
  if (!text) return base::unexpected(exchange_failure{std::move(text.error())});
  return std::move(*text);
}

// A service error object: the endpoint, masked (password, query values,
// fragment) like the start-up line, and the error's text.
value error_object(std::string error) {
  return object{{"endpoint", url::mask_url(endpoint())}, {"error", std::move(error)}};
}

// The unreachable form. The endpoint is shown masked (password, query values,
// fragment), like the start-up line: a host's log must not hold a secret. Every
// failure passes here, and its text can carry a peer's bytes (a Location
// value, names from a certificate): bytes that are not UTF-8 are decoded
// lossily, so the reply a host reads is UTF-8.
value unreachable(const exchange_failure& failed) {
  std::string text = failure_text(failed);
  if (!base::is_valid_utf8(text)) text = base::decode_lossy(text);
  return error_object(error_texts::unreachable.fill(text));
}

// The too-large form, for an answer whose compact text is `answer_bytes` long
// and too long for the reply line. When the answer fits in some form of a
// reply with a one-byte id, it is the request id that leaves no room, and the
// text says so rather than blame the answer.
value too_large(std::size_t answer_bytes, bool fits_shortest_id, const result_room& room) {
  return error_object(fits_shortest_id
                          ? error_texts::too_large_beside_id.fill(answer_bytes, room.id_bytes)
                          : error_texts::too_large.fill(answer_bytes));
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
  bool says_all = false;
  auto got = exchange(url, arguments.text, settings, options.exchange, outcome, says_all);
  // The request body is not kept while the answer is read into a document.
  std::string().swap(arguments.text);
  if (!got) return fitted_result(unreachable(got.error()), true, room);

  // The document takes the body when it reads one, and leaves it for the
  // parse form when it does not.
  auto parsed = json::parse_document(std::move(*got));
  if (!parsed) {
    if (!says_all) outcome.text += ", not JSON";
    std::vector<json::member> members;
    members.emplace_back("error", error_texts::not_json.fill(parsed.error().text()));
    members.emplace_back("raw", std::string(base::as_text(*got)));
    value parse_form = object::from_members(std::move(members));
    return fitted_result(std::move(parse_form), true, room);
  }
  return fitted_result(std::move(*parsed), room);
}

}  // namespace

tool_result out_of_memory_result(const result_room& room) {
  return fitted_result(error_object(std::string(out_of_memory_text.view())), true, room);
}

base::result<tool_result, call_error> forward_tool_call(std::string_view name,
                                                        arguments_text arguments,
                                                        const http::client_settings& settings,
                                                        const call_options& options) {
  if (!tools::is_tool_name(name)) return base::unexpected(call_error::unknown_tool);
  const std::string url = request_url(endpoint(), name);
  call_outcome unused;
  call_outcome& outcome = options.outcome != nullptr ? *options.outcome : unused;
  try {
    return carry_out(url, std::move(arguments), settings, options, outcome);
  } catch (const std::bad_alloc&) {
    // Whatever the call had allocated is released as it unwinds; what is
    // left is enough for the short error object.
    outcome.text = std::string(out_of_memory_text.view());
    return out_of_memory_result(options.room);
  }
}

}  // namespace service

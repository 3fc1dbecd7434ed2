/*
 * Turns errors of the network, TLS, URL, proxy and response layers into failure values, and
 * failures into text. Each builder picks a kind, fills a message from the constant texts, and may
 * add a cause and a sign. cause_text words a net::error and from_net_error sorts it under a kind;
 * the TLS, stream and proxy builders rest on the same wording. display_text joins the parts in the
 * end, and some builders use its result as the cause of an outer failure.
 */
#include "http/failure.h"

#include <netdb.h>

#include "base/fill.h"
#include "base/os_error.h"
#include "base/text_table.h"
#include "http/http_body.h"
#include "http/http_response.h"
#include "tls/tls_errors.h"
#include "url/credentials.h"

namespace http {
namespace {

// The words that stand for a kind in display_text, ahead of the message and the cause.
constexpr base::text_table<failure_kind> kind_texts{{
    {failure_kind::bad_url, "Bad URL"},
    {failure_kind::bad_scheme, "Unknown Scheme"},
    {failure_kind::name_lookup, "Dns Failed"},
    {failure_kind::connection_setup, "Connection Failed"},
    {failure_kind::redirect_limit, "Too Many Redirects"},
    {failure_kind::bad_status, "Bad Status"},
    {failure_kind::bad_header, "Bad Header"},
    {failure_kind::io, "Network Error"},
    {failure_kind::proxy, "Proxy Failed"},
}};

// The messages and causes of failures, each naming one thing or nothing.
namespace messages {

constexpr base::text<1> invalid_header{"invalid header '{}'"};
constexpr base::text<1> unknown_scheme{"unknown scheme '{}'"};
constexpr base::text<1> bad_url{"failed to parse URL: {}"};
constexpr base::text<1> bad_redirection{"Bad redirection: {}"};
constexpr base::text<1> redirect_limit{"reached max redirects ({})"};
constexpr base::text<1> error_in_head{"Error encountered in {}"};
constexpr base::text<> status_line{"the status line"};
constexpr base::text<> header_line{"a header"};
constexpr base::text<> head_eof{"Unexpected EOF"};
constexpr base::text<1> head_line_too_long{"header field longer than {} bytes"};
// The doubled backslash puts a backslash and an n into the text, not a line break, so the message
// stays on one line.
constexpr base::text<1> head_unterminated{"Header field didn't end with \\n: {}"};
constexpr base::text<1> too_many_headers{"more than {} header fields in response"};
constexpr base::text<1> resolve_name{"resolve dns name '{}'"};
constexpr base::text<1> lookup_failed{"failed to lookup address information: {}"};
constexpr base::text<1> no_address{"No ip address for {}"};
constexpr base::text<> connect_error{"Connect error"};
constexpr base::text<> connect_timed_out{"connection timed out"};
constexpr base::text<> read_timed_out{"timed out reading response"};
constexpr base::text<> call_abandoned{"call abandoned"};
constexpr base::text<1> proxy_unusable{"proxy {} is not usable"};
constexpr base::text<1> proxy_unreachable{"cannot connect to proxy {}"};
constexpr base::text<1> proxy_timed_out{"proxy {} did not answer CONNECT in time"};
constexpr base::text<1> proxy_closed{"proxy {} closed the connection before answering CONNECT"};
constexpr base::text<1> proxy_stream_failed{"proxy {} failed during CONNECT"};
constexpr base::text<1> proxy_bad_answer{"proxy {} sent a malformed answer to CONNECT"};
constexpr base::text<> proxy_early_bytes{"it sent bytes after its answer"};
constexpr base::text<1> proxy_needs_credentials{"proxy {} requires credentials (HTTP 407)"};
constexpr base::text<1> proxy_refused_credentials{
    "proxy {} did not accept the credentials (HTTP 407)"};
constexpr base::text<1> proxy_refused{"proxy {} refused the tunnel"};
constexpr base::text<1> proxy_status{"CONNECT answered with HTTP {}"};

}  // namespace messages

// Why a VANTELMOR_PROXY value cannot be used.
constexpr base::text<> proxy_without_scheme{"no http:// at the start"};
// no_scheme has no entry here: proxy_error::text answers it before it asks this table. Both
// entries take one value, the URL error's text or the scheme.
constexpr base::text_table<proxy_error::reason, 1, proxy_error::reason::not_a_url>
    proxy_error_texts{{
        {proxy_error::reason::not_a_url, "not a usable URL: {}"},
        {proxy_error::reason::not_http,
         "the scheme '{}' is not http: a proxy is reached in plain HTTP"},
    }};

// The code of a status line that is not digits is named in its text; the
// other reasons are said as they are.
constexpr base::text_table<status_error::reason, 0, status_error::reason::not_ascii,
                           status_error::reason::code_not_digits>
    status_texts{{
        {status_error::reason::not_ascii, "Status line not ASCII"},
        {status_error::reason::wrong_token_count, "Wrong number of tokens in status line"},
        {status_error::reason::version_prefix, "HTTP version did not start with HTTP/"},
        {status_error::reason::version_length, "HTTP version was wrong length"},
        {status_error::reason::version_format, "HTTP version did not match format"},
        {status_error::reason::code_length, "Status code was wrong length"},
    }};
constexpr base::text<1> code_not_digits_text{"unable to parse status as u16 ({})"};

// A stream's failure is said in the stream's own words; the others are said
// as they are.
constexpr base::text_table<read_error::reason, 0, read_error::reason::too_big,
                           read_error::reason::stream>
    read_texts{{
        {read_error::reason::too_big, "response too big for into_string"},
        {read_error::reason::closed_early, "response body closed before all bytes were read"},
        {read_error::reason::bad_chunks, "Error while decoding chunks"},
    }};

// "Broken pipe (os error 32)": the system's text for errno `code`.
std::string os_error_text(int code) {
  return base::fill("{} (os error {})", base::os_error_message(code), code);
}

// The text goes in as the cause and the message stays unset, so the parts join as "Network Error:
// Unexpected EOF".
failure io_failure(std::string cause, failure_sign sign = failure_sign::none) {
  return failure{.kind = failure_kind::io, .cause = std::move(cause), .sign = sign};
}

// A handshake that ran out of time, or whose first record from the peer was
// no TLS record: a plain HTTP server answers a ClientHello with an HTTP
// status line, which the TLS layer reads as a record of no known type.
failure_sign handshake_sign(const net::error& cause) {
  // The TLS case is recognised by comparing the whole detail with the text tls_message builds for
  // it. If the detail were worded differently, the sign would silently become none.
  if (cause.failed == net::error::what::timed_out) return failure_sign::timed_out;
  if (cause.failed == net::error::what::tls &&
      cause.detail == tls::tls_message(tls::tls_text::corrupt_message, "InvalidContentType")) {
    return failure_sign::plain_http_answer;
  }
  return failure_sign::none;
}

// A failure of the connection through the proxy at `proxy_url`.
failure proxy_failure(const base::text<1>& which, std::string_view proxy_url,
                      std::optional<std::string> cause = std::nullopt) {
  // Without a cause, the displayed text ends after the message that names the proxy.
  return failure{
      .kind = failure_kind::proxy, .message = which.fill(proxy_url), .cause = std::move(cause)};
}

}  // namespace

std::string_view kind_text(failure_kind kind) { return kind_texts.text(kind); }

// The order is URL, kind, message, cause, and a part that is unset takes its separator with it. A
// redirect failure with no URL and a limit of 5 reads "Too Many Redirects: reached max redirects
// (5)".
std::string failure::display_text() const {
  std::string out;
  if (url) {
    out += *url;
    out += ": ";
  }
  out += kind_text(kind);
  if (message) {
    out += ": ";
    out += *message;
  }
  if (cause) {
    out += ": ";
    out += *cause;
  }
  return out;
}

// Words only the cause; from_net_error adds the kind and the message around it. What e.code means
// depends on e.failed: a getaddrinfo code for lookup, an errno where os_error_text is used. For
// tls and no_address the words come from e.detail instead.
std::string cause_text(const net::error& e) {
  using what = net::error::what;
  switch (e.failed) {
    case what::timed_out:
      // A socket call that ran out of time says so as the system would.
      if (e.code != 0) return os_error_text(e.code);
      // A zero code means there is no errno to word, so the fixed text stands in.
      return std::string(messages::read_timed_out.view());
    case what::abandoned:
    case what::connect_abandoned:
      return std::string(messages::call_abandoned.view());
    case what::tls:
      return e.detail;
    case what::lookup:
      // This code belongs to getaddrinfo, so it needs gai_strerror; read as an errno it would name
      // an unrelated error.
      return messages::lookup_failed.fill(gai_strerror(e.code));
    case what::lookup_os:
      // Here the lookup failed with an errno, so the system's text is nested inside the lookup
      // text.
      return messages::lookup_failed.fill(os_error_text(e.code));
    case what::connect_timed_out:
      return std::string(messages::connect_timed_out.view());
    case what::no_address:
      return messages::no_address.fill(e.detail);
    case what::os:
    case what::connect:
      break;
  }
  // Reached for os and connect, whose code is an errno.
  return os_error_text(e.code);
}

// Sorts by the stage that failed, not by the reason: abandoned becomes "Network Error" and
// connect_abandoned "Connection Failed", though both have the cause "call abandoned". The sign is
// not set here, even for a timeout; a caller that needs one adds it.
failure from_net_error(const net::error& e) {
  using what = net::error::what;
  switch (e.failed) {
    case what::lookup:
    case what::lookup_os:
      return failure{.kind = failure_kind::name_lookup,
                     .message = messages::resolve_name.fill(e.detail),
                     .cause = cause_text(e)};
    case what::no_address:
      // The text already names what had no address, so it serves as the message and no cause is
      // added.
      return failure{.kind = failure_kind::name_lookup, .message = cause_text(e)};
    case what::connect:
    case what::connect_timed_out:
    case what::connect_abandoned:
      return failure{.kind = failure_kind::connection_setup,
                     .message = std::string(messages::connect_error.view()),
                     .cause = cause_text(e)};
    case what::timed_out:
    case what::abandoned:
    case what::os:
    case what::tls:
      break;
  }
  return io_failure(cause_text(e));
}

// A bad server name counts as a name lookup failure and a failed handshake as a connection
// failure. A failure at the creation stage leaves the switch and is reported as io.
failure from_tls_error(const tls::setup_error& e) {
  switch (e.where) {
    case tls::setup_error::stage::server_name:
      return failure{.kind = failure_kind::name_lookup,
                     .message = tls::tls_message(tls::tls_text::bad_server_name, e.detail),
                     .cause = tls::tls_message(tls::tls_text::invalid_dns_name)};
    case tls::setup_error::stage::handshake:
      // Both the cause and the sign come from the same net::error, so a handshake that timed out
      // keeps its wording and still carries timed_out.
      return failure{.kind = failure_kind::connection_setup,
                     .message = tls::tls_message(tls::tls_text::init_failed),
                     .cause = cause_text(e.cause),
                     .sign = handshake_sign(e.cause)};
    case tls::setup_error::stage::creation:
      break;
  }
  failure f{.kind = failure_kind::io, .message = tls::tls_message(tls::tls_text::creation_failed)};
  // An empty detail leaves the cause unset; an empty string there would make display_text end in a
  // bare ": ".
  if (!e.detail.empty()) f.cause = e.detail;
  return f;
}

// Goes through from_net_error to share its kind and wording, then sets the sign, which that
// function leaves alone.
failure deadline_passed_failure() {
  failure f = from_net_error(net::deadline_passed());
  f.sign = failure_sign::timed_out;
  return f;
}

failure abandoned_failure() { return from_net_error(net::call_abandoned()); }

failure invalid_header_failure(std::string_view line) {
  return failure{.kind = failure_kind::bad_header, .message = messages::invalid_header.fill(line)};
}

failure unknown_scheme_failure(std::string_view scheme) {
  return failure{.kind = failure_kind::bad_scheme,
                 .message = messages::unknown_scheme.fill(scheme)};
}

// The message holds the error's name and the cause its text. The bad_request_url sign separates
// this failure from bad_redirection_failure, which has the same kind but sets no sign.
failure bad_url_failure(url::url_error e) {
  return failure{.kind = failure_kind::bad_url,
                 .message = messages::bad_url.fill(url::error_name(e)),
                 .cause = std::string(url::error_text(e)),
                 .sign = failure_sign::bad_request_url};
}

// The location passes through mask_url before it enters the message; filling in the raw text would
// bypass that masking.
failure bad_redirection_failure(std::string_view location, url::url_error e) {
  return failure{.kind = failure_kind::bad_url,
                 .message = messages::bad_redirection.fill(url::mask_url(location)),
                 .cause = std::string(url::error_text(e))};
}

failure redirect_limit_failure(std::size_t limit) {
  return failure{.kind = failure_kind::redirect_limit,
                 .message = messages::redirect_limit.fill(limit)};
}

// Nests one failure in another: the inner one is turned into text and becomes the outer one's
// cause. The kind therefore shows twice, as in "Network Error: Network Error: Error encountered in
// a header: timed out reading response".
failure head_stream_failure(head_part part, const net::error& e) {
  const failure inner{
      .kind = failure_kind::io,
      .message = messages::error_in_head.fill(
          (part == head_part::status_line ? messages::status_line : messages::header_line).view()),
      .cause = cause_text(e)};
  // Only the inner failure's text survives, so the timeout sign has to be set on the outer one.
  return io_failure(inner.display_text(), e.failed == net::error::what::timed_out
                                              ? failure_sign::timed_out
                                              : failure_sign::none);
}

failure head_eof_failure() { return io_failure(std::string(messages::head_eof.view())); }

failure head_line_too_long_failure(std::size_t max_bytes) {
  return io_failure(messages::head_line_too_long.fill(max_bytes));
}

// Lists the bytes as decimal numbers, so control bytes cannot disturb the message: "ab" gives
// "[97, 98]" and no bytes give "[]".
failure head_unterminated_failure(std::string_view bytes) {
  std::string list = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) list += ", ";
    // The step through unsigned char keeps byte 0xff at 255; where char is signed, a direct cast
    // to unsigned would give a huge number.
    list += base::fill("{}", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
  }
  list += "]";
  return io_failure(messages::head_unterminated.fill(list));
}

failure too_many_headers_failure(std::size_t max_count) {
  return failure{.kind = failure_kind::bad_header,
                 .message = messages::too_many_headers.fill(max_count)};
}

failure proxy_unusable_failure(std::string_view proxy_url, const proxy_error& e) {
  return proxy_failure(messages::proxy_unusable, proxy_url, e.text());
}

// Works on a copy, as `setup` is const, and drops its URL so that the nested text starts at the
// kind: "Proxy Failed: cannot connect to proxy P: Connection Failed: Connect error: connection
// timed out" for a proxy P.
failure proxy_unreachable_failure(std::string_view proxy_url, const failure& setup) {
  failure without_url = setup;
  without_url.url.reset();
  return proxy_failure(messages::proxy_unreachable, proxy_url, without_url.display_text());
}

failure proxy_timed_out_failure(std::string_view proxy_url) {
  return proxy_failure(messages::proxy_timed_out, proxy_url);
}

// `reset` may be null, when there is no error to word; the text then ends after the message.
failure proxy_closed_failure(std::string_view proxy_url, const net::error* reset) {
  return proxy_failure(messages::proxy_closed, proxy_url,
                       reset != nullptr ? std::optional(cause_text(*reset)) : std::nullopt);
}

failure proxy_stream_failure(std::string_view proxy_url, const net::error& e) {
  return proxy_failure(messages::proxy_stream_failed, proxy_url, cause_text(e));
}

// As in proxy_unreachable_failure, only the URL is dropped: the kind, message and cause of `head`
// all stay in the nested text.
failure proxy_bad_answer_failure(std::string_view proxy_url, const failure& head) {
  failure without_url = head;
  without_url.url.reset();
  return proxy_failure(messages::proxy_bad_answer, proxy_url, without_url.display_text());
}

// Shares its message with proxy_bad_answer_failure; the fixed cause tells the two apart.
failure proxy_early_bytes_failure(std::string_view proxy_url) {
  return proxy_failure(messages::proxy_bad_answer, proxy_url,
                       std::string(messages::proxy_early_bytes.view()));
}

// Meant for a tunnel that was not opened: every code but 407 is worded as a refusal, whatever its
// value. A 403 gives the message "proxy P refused the tunnel" and the cause "CONNECT answered with
// HTTP 403".
failure proxy_status_failure(std::string_view proxy_url, std::uint16_t code,
                             bool sent_credentials) {
  // The message already says 407, so no cause is added; sent_credentials only chooses between
  // "requires" and "did not accept".
  if (code == 407) {
    return proxy_failure(
        sent_credentials ? messages::proxy_refused_credentials : messages::proxy_needs_credentials,
        proxy_url);
  }
  return proxy_failure(messages::proxy_refused, proxy_url, messages::proxy_status.fill(code));
}

// no_scheme must return first, as the table has no text for it. Of the other two, not_http fills
// in the scheme and not_a_url the URL error's text.
std::string proxy_error::text() const {
  if (why == reason::no_scheme) return std::string(proxy_without_scheme.view());
  return proxy_error_texts.fill(
      why, why == reason::not_http ? scheme : std::string(url::error_text(url)));
}

// code_not_digits returns before the lookup because its text includes the code itself and
// status_texts has no entry for it.
std::string status_error::text() const {
  if (why == reason::code_not_digits) return code_not_digits_text.fill(code);
  return std::string(status_texts.text(why));
}

// A stream error goes to cause_text, so it reads the same here as in the failures built above;
// read_texts has no entry for that reason.
std::string read_error::text() const {
  if (why == reason::stream) return cause_text(stream);
  return std::string(read_texts.text(why));
}

}  // namespace http

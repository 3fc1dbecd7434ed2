#include "http/http_client.h"

#include <algorithm>
#include <cerrno>

#include "base/fill.h"
#include "http/base64.h"
#include "http/redirect.h"
#include "net/socket.h"
#include "tls/tls.h"
#include "url/url.h"

namespace http {

// The steps of a send, with access to the client's idle set.
struct client_internals {
  client& c;
  const net::deadline overall;

  // Connecting: an idle connection for the same scheme, host and port is
  // taken by the caller; this opens a new one. A setup gets the connect
  // limit, but never past the overall deadline: a redirect followed late in
  // the send cannot stretch it.
  base::result<std::unique_ptr<net::buffered_stream>, failure> open(const url::url& u) {
    const std::string host = u.host.value_or("");
    const std::string server_name = u.server_name();
    const connection_target target{
        .scheme = u.scheme,
        .host = host,
        .port = u.port_or_default(),
        .server_name = server_name,
        .connect_by = net::deadline(
            std::min(net::deadline::after(c.settings_.connect_limit).at(), overall.at())),
        .overall = overall,
        .options = c.options_,
        .user_agent = c.settings_.user_agent};
    auto stream = c.settings_.open_stream(target);
    if (!stream) return base::unexpected(std::move(stream.error()));
    return std::make_unique<net::buffered_stream>(std::move(*stream), overall);
  }

  struct exchanged {
    response_head head;
    std::unique_ptr<net::buffered_stream> connection;
  };

  // One request on one connection: the head in one write, the body, the
  // response head. A request that went out on a reused connection is sent
  // once more on a new one when writing its head failed, or when the peer had
  // closed the connection and the request is idempotent with no body.
  base::result<exchanged, failure> exchange(const url::url& u, std::string_view method,
                                            const header_list& headers, std::string_view body) {
    if (u.scheme != "http" && u.scheme != "https") {
      return base::unexpected(unknown_scheme_failure(u.scheme));
    }
    const std::string head =
        request_head(method, u.request_target(), u.host_header(), c.settings_.user_agent, headers);
    std::unique_ptr<net::buffered_stream> conn = c.idle_.take(u);
    bool reused = conn != nullptr;
    for (;;) {
      if (!conn) {
        auto opened = open(u);
        if (!opened) return base::unexpected(std::move(opened.error()));
        conn = std::move(*opened);
      }
      auto wrote = conn->write_all(head);
      if (!wrote) {
        if (reused) {
          conn.reset();
          reused = false;
          continue;
        }
        return base::unexpected(from_net_error(wrote.error()));
      }
      if (!body.empty()) {
        wrote = conn->write_all(body);
        if (!wrote) return base::unexpected(from_net_error(wrote.error()));
      }
      tell(exchange_step::request_sent, {});
      auto read = read_response_head(*conn);
      if (!read) {
        const bool idempotent = method == "GET" || method == "HEAD" || method == "PUT" ||
                                method == "DELETE" || method == "OPTIONS" || method == "TRACE";
        if (reused && read.error().connection_closed && idempotent && body.empty()) {
          conn.reset();
          reused = false;
          continue;
        }
        return base::unexpected(std::move(read.error().fail));
      }
      return exchanged{std::move(*read), std::move(conn)};
    }
  }

  // Content-Length for a request with a body, and Authorization from the
  // URL's credentials unless the caller gave one.
  static void complete(header_list& headers, const url::url& u, bool has_body,
                       std::size_t body_size) {
    if (has_body) headers.add("Content-Length", std::to_string(body_size));
    if (u.has_credentials() && !headers.contains("Authorization")) {
      headers.add("Authorization",
                  base::fill("Basic {}", base64_encode(u.username + ":" + u.password)));
    }
  }

  // The URL a send starts from; a URL without a host cannot be sent to.
  static base::result<url::url, failure> parse_request_url(std::string_view text) {
    auto parsed = url::parse_url(text);
    if (parsed && (!parsed->host || parsed->host->empty())) {
      parsed = base::unexpected(url::url_error::empty_host);
    }
    if (!parsed) return base::unexpected(bad_url_failure(parsed.error()));
    return std::move(*parsed);
  }

  // Where a redirect leads: the URL and the method of the next request.
  struct next_hop {
    url::url target;
    std::string method;
  };

  // What the response `head` to `method` on `current` leads to, when it is
  // the answer to the `followed`-th redirect: a next hop for a redirect the
  // client follows, nothing when it is the final response (no 3xx, no
  // Location, or a method the status does not carry over), or the failure of
  // a redirect that cannot be followed.
  static base::result<std::optional<next_hop>, failure> redirect_from(const url::url& current,
                                                                      std::string_view method,
                                                                      const response_head& head,
                                                                      std::size_t followed) {
    if (!is_redirect_candidate(head.status.code)) return std::optional<next_hop>{};
    if (exceeds_redirect_limit(followed)) {
      return base::unexpected(redirect_limit_failure(redirect_limit));
    }
    const std::string* location = head.find("Location");
    if (location == nullptr) return std::optional<next_hop>{};
    auto target = url::parse_url(*location, &current);
    if (!target) return base::unexpected(bad_redirection_failure(*location, target.error()));
    auto next_method = redirect_method(head.status.code, method);
    if (!next_method) return std::optional<next_hop>{};
    return std::optional<next_hop>{next_hop{std::move(*target), std::move(*next_method)}};
  }

  // The 3xx response of a followed redirect is dropped; its connection may
  // carry a later request when the body is already fully in hand.
  void set_aside(const url::url& u, const response_head& head, const body_framing& framing,
                 std::unique_ptr<net::buffered_stream> conn) {
    const bool body_in_hand =
        framing.how == body_framing::kind::none ||
        (framing.how == body_framing::kind::length && framing.length <= conn->buffered().size());
    if (!allows_reuse(head) || !body_in_hand) return;
    if (framing.how == body_framing::kind::length) conn->consume(std::size_t(framing.length));
    c.idle_.put(u, std::move(conn));
  }

  void tell(exchange_step step, std::string_view detail) const {
    if (c.options_.observer != nullptr) c.options_.observer->on_step(step, detail);
  }

  // The final response from `u`, its body left on the connection.
  response finish(const url::url& u, response_head head, const body_framing& framing,
                  std::unique_ptr<net::buffered_stream> conn) const {
    response final_response;
    final_response.head_ = std::move(head);
    final_response.url_ = u;
    final_response.framing_ = framing;
    final_response.connection_ = std::move(conn);
    final_response.observer_ = c.options_.observer;
    return final_response;
  }
};

namespace {

using opened_stream = base::result<std::unique_ptr<net::byte_stream>, failure>;

// Tells the observer of a send, when it has one, that `step` begins.
void tell_step(const connection_target& to, exchange_step step, std::string_view detail) {
  if (to.options.observer != nullptr) to.options.observer->on_step(step, detail);
}

// The connected TCP socket `tcp` as the target's stream: as it is for http,
// with TLS for https.
opened_stream over_tcp(net::unique_fd tcp, const connection_target& to, const tls_source& tls) {
  net::side_watch* watch = to.options.watch;
  if (to.scheme != "https") {
    return std::unique_ptr<net::byte_stream>(
        std::make_unique<net::tcp_stream>(std::move(tcp), watch));
  }
  tell_step(to, exchange_step::securing, to.host);
  auto config = tls();
  if (!config) return base::unexpected(from_tls_error(std::move(config.error())));
  auto secured = tls::connect_tls(std::move(*config), std::move(tcp), to.server_name, to.overall,
                                  watch, to.port);
  if (!secured) return base::unexpected(from_tls_error(std::move(secured.error())));
  return std::move(*secured);
}

// A connection error while the tunnel was asked for, as the proxy's failure.
failure tunnel_failure(const proxy& via, const net::error& e) {
  using what = net::error::what;
  if (e.failed == what::abandoned) return abandoned_failure();
  if (e.failed == what::timed_out) return proxy_timed_out_failure(via.shown_url);
  if (e.failed == what::os && (e.code == ECONNRESET || e.code == ECONNABORTED || e.code == EPIPE)) {
    return proxy_closed_failure(via.shown_url, &e);
  }
  return proxy_stream_failure(via.shown_url, e);
}

// Asks the proxy, over `tcp`, for a tunnel to the target, by the target's
// connect_by: the socket again once the proxy answered with a 2xx status and
// nothing after its head, ready for the request (or the TLS handshake).
base::result<net::unique_fd, failure> open_tunnel(const proxy& via, const connection_target& to,
                                                  net::unique_fd tcp) {
  auto owned = std::make_unique<net::tcp_stream>(std::move(tcp), to.options.watch);
  net::tcp_stream& socket = *owned;
  net::buffered_stream conn(std::move(owned), to.connect_by);
  auto wrote = conn.write_all(connect_head(to.host, to.port, to.user_agent, via.authorization));
  if (!wrote) return base::unexpected(tunnel_failure(via, wrote.error()));
  head_parser parser;
  for (;;) {
    head_parser::step step = parser.feed(conn.buffered());
    conn.consume(step.used);
    if (step.what == head_parser::step::status::error) {
      return base::unexpected(proxy_bad_answer_failure(via.shown_url, step.error.fail));
    }
    if (step.what == head_parser::step::status::complete) {
      const std::uint16_t code = step.head.status.code;
      if (code < 200 || code > 299) {
        return base::unexpected(
            proxy_status_failure(via.shown_url, code, !via.authorization.empty()));
      }
      // Neither the service nor its TLS speaks before the client does: a
      // byte here would be taken for the service's.
      if (!conn.buffered().empty()) {
        return base::unexpected(proxy_early_bytes_failure(via.shown_url));
      }
      return socket.release();
    }
    auto n = conn.fill();
    if (!n) return base::unexpected(tunnel_failure(via, n.error()));
    if (*n == 0) return base::unexpected(proxy_closed_failure(via.shown_url));
  }
}

}  // namespace

stream_opener network_streams(net::resolver resolve, tls_source tls) {
  return [resolve = std::move(resolve),
          tls = std::move(tls)](const connection_target& to) -> opened_stream {
    net::side_watch* watch = to.options.watch;
    if (watch != nullptr && watch->abandoned()) return base::unexpected(abandoned_failure());
    if (net::needs_lookup(to.host)) {
      tell_step(to, exchange_step::looking_up, net::bare_host(to.host));
    }
    auto addresses = net::resolve_host(to.host, to.port, to.connect_by, resolve, watch);
    if (!addresses) return base::unexpected(from_net_error(addresses.error()));
    tell_step(to, exchange_step::connecting, base::fill("{}:{}", to.host, to.port));
    auto tcp = net::connect_to(*addresses, to.connect_by, watch);
    if (!tcp) return base::unexpected(from_net_error(tcp.error()));
    // A connect that completes at the deadline itself leaves no time for the rest.
    if (to.overall.expired()) return base::unexpected(deadline_passed_failure());
    return over_tcp(std::move(*tcp), to, tls);
  };
}

stream_opener proxied_streams(proxy via, net::resolver resolve, tls_source tls) {
  return [via = std::move(via), resolve = std::move(resolve),
          tls = std::move(tls)](const connection_target& to) -> opened_stream {
    net::side_watch* watch = to.options.watch;
    if (watch != nullptr && watch->abandoned()) return base::unexpected(abandoned_failure());
    const auto unreachable = [&via](const net::error& e) {
      if (e.failed == net::error::what::abandoned ||
          e.failed == net::error::what::connect_abandoned) {
        return abandoned_failure();
      }
      return proxy_unreachable_failure(via.shown_url, from_net_error(e));
    };
    if (net::needs_lookup(via.host)) {
      tell_step(to, exchange_step::looking_up, net::bare_host(via.host));
    }
    auto addresses = net::resolve_host(via.host, via.port, to.connect_by, resolve, watch);
    if (!addresses) return base::unexpected(unreachable(addresses.error()));
    tell_step(to, exchange_step::connecting,
              base::fill("{}:{} for {}:{}", via.host, via.port, to.host, to.port));
    auto tcp = net::connect_to(*addresses, to.connect_by, watch);
    if (!tcp) return base::unexpected(unreachable(tcp.error()));
    auto tunnel = open_tunnel(via, to, std::move(*tcp));
    if (!tunnel) return base::unexpected(std::move(tunnel.error()));
    if (to.overall.expired()) return base::unexpected(deadline_passed_failure());
    return over_tcp(std::move(*tunnel), to, tls);
  };
}

stream_opener unusable_proxy_streams(std::string shown_value, proxy_error why) {
  return [shown = std::move(shown_value),
          why = std::move(why)](const connection_target&) -> opened_stream {
    return base::unexpected(proxy_unusable_failure(shown, why));
  };
}

base::result<response, failure> client::send(const request& req, std::string_view body) {
  if (auto bad = first_invalid_line(req.headers)) {
    return base::unexpected(invalid_header_failure(*bad));
  }
  client_internals steps{*this, net::deadline::after(settings_.overall_limit)};

  auto parsed = client_internals::parse_request_url(req.url);
  if (!parsed) return base::unexpected(std::move(parsed.error()));
  const std::string shown_url = parsed->display_href();
  auto with_url = [&](failure f) {
    f.url = shown_url;
    return base::unexpected(std::move(f));
  };

  url::url current = std::move(*parsed);
  std::string method = req.method;
  header_list headers = req.headers;
  bool has_body = true;
  client_internals::complete(headers, current, has_body, body.size());

  for (std::size_t followed = 0;; ++followed) {
    auto got = steps.exchange(current, method, headers, has_body ? body : std::string_view{});
    if (!got) return with_url(std::move(got.error()));
    const body_framing framing = choose_framing(method, got->head);
    auto hop = client_internals::redirect_from(current, method, got->head, followed);
    if (!hop) return with_url(std::move(hop.error()));
    if (!*hop) {
      return steps.finish(current, std::move(got->head), framing, std::move(got->connection));
    }

    steps.set_aside(current, got->head, framing, std::move(got->connection));
    // The next request is a new one: no body, and neither the credentials
    // nor the cookies of the first URL.
    method = std::move((*hop)->method);
    has_body = false;
    headers.remove("Content-Length");
    headers.remove("Cookie");
    headers.remove("Authorization");
    current = std::move((*hop)->target);
    steps.tell(exchange_step::redirected, current.display_href());
    client_internals::complete(headers, current, has_body, 0);
  }
}

base::result<response_head, head_error> read_response_head(net::buffered_stream& in) {
  head_parser parser;
  for (;;) {
    head_parser::step step = parser.feed(in.buffered());
    in.consume(step.used);
    switch (step.what) {
      case head_parser::step::status::complete:
        return std::move(step.head);
      case head_parser::step::status::error:
        return base::unexpected(std::move(step.error));
      case head_parser::step::status::need_more:
        break;
    }
    auto n = in.fill();
    if (!n) return base::unexpected(parser.read_failure(n.error()));
    if (*n == 0) return base::unexpected(parser.end_of_input(in.buffered()));
  }
}

base::result<base::big_array<char>, read_error> read_body_bytes(net::buffered_stream& in,
                                                                const body_framing& framing,
                                                                std::size_t limit,
                                                                exchange_observer* observer) {
  body_reader body(framing, limit);
  auto report = [&](std::size_t before) {
    if (observer != nullptr && body.received() > before) {
      observer->on_body_bytes(body.received(), body.total());
    }
  };
  if (body.state() == body_reader::status::reading) {
    in.consume(body.take(in.buffered()));
    report(0);
  }
  while (body.state() == body_reader::status::reading) {
    const std::span<char> room = body.room();
    auto n = in.read_into(room.data(), room.size());
    if (!n) return base::unexpected(read_error{read_error::reason::stream, std::move(n.error())});
    const std::size_t before = body.received();
    body.add(*n);
    report(before);
  }
  if (body.state() == body_reader::status::failed) return base::unexpected(body.error());
  return body.take_body();
}

base::result<base::big_array<char>, read_error> read_body_buffer(net::buffered_stream& in,
                                                                 const body_framing& framing,
                                                                 exchange_observer* observer) {
  auto bytes = read_body_bytes(in, framing, max_body_bytes, observer);
  if (!bytes) return base::unexpected(std::move(bytes.error()));
  return as_body_text(std::move(*bytes));
}

base::result<base::big_array<char>, read_error> response::read_body_buffer() {
  if (body_read_ || !connection_) {
    body_read_ = true;
    return base::big_array<char>();
  }
  body_read_ = true;
  return http::read_body_buffer(*connection_, framing_, observer_);
}

}  // namespace http

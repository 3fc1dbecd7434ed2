#pragma once

#include <string>
#include <vector>

#include "http/http_client.h"
#include "net/name_lookup.h"

namespace service {

// How the calls' connections are made, as two settings of the environment
// say, read once at start by main:
// - VANTELMOR_PROXY, "http://[user:password@]host:port": every connection
//   goes through that HTTP proxy, by a CONNECT tunnel (http::proxied_streams).
//   A value that is no such URL makes every call fail with a text that says
//   so: no connection goes around a proxy the user asked for.
// - VANTELMOR_CA_FILE, the path of a PEM file: its certificates are trusted
//   beside the built-in roots. A file that cannot be read or holds no
//   certificate adds nothing; the built-in roots alone are trusted then.
// With neither set, connections are made as always: directly, trusting the
// built-in roots (tls::shared_tls_config). An empty value counts as unset.
struct connection_setup {
  http::stream_opener open_stream;
  // One start-up line per setting that is set (line feed included), each
  // escaped and cut as every text on standard error is: "[vantelmor-client]
  // proxy: <URL, password masked>", "[vantelmor-client] extra CA
  // certificates: <path>: <n> added to the built-in roots", or the line that
  // says what is wrong with the value and what happens instead.
  std::vector<std::string> startup_lines;
};

// `proxy_value` and `ca_file_value` are the variables' values, or null when
// they are unset. Names are looked up with `resolve`.
connection_setup read_connection_setup(const char* proxy_value, const char* ca_file_value,
                                       net::resolver resolve = net::system_resolve);

}  // namespace service

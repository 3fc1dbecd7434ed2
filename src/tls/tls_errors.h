#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tls {

// The texts of the TLS layer, in the order of their two tables in
// tls_errors.cc (where each text is written, once): the fixed ones first,
// then those that name something in their one hole. They reach the host
// inside a TLS setup failure and as read errors.
enum class tls_text {
  creation_failed,   // the failure message when an SSL object cannot be made
  init_failed,       // the failure message when the handshake fails
  invalid_dns_name,  // the cause of bad_server_name
  no_certificates,
  cannot_decrypt,
  excess_record_size,
  no_random,
  handshake_incomplete,
  eof_in_handshake,   // the server closed the connection during the handshake
  eof_without_close,  // the server closed an established connection without close_notify
  bad_server_name,    // "parsing '{}'": the server name is no DNS name nor IP address
  invalid_certificate,
  fatal_alert,
  incompatible,
  misbehaved,
  corrupt_message,
  other,
  count_
};

// The text of `which`, with `name` in its hole when it has one.
std::string tls_message(tls_text which, std::string_view name = {});

// What the certificate verifier found wrong, as far as the texts need it.
// Times are whole seconds since the Unix epoch.
struct certificate_problem {
  int verify_error = 0;  // an X509_V_ERR_* code
  std::int64_t verification_time = 0;
  std::int64_t not_before = 0;
  std::int64_t not_after = 0;
  std::string expected_name;                 // the server name being checked
  std::vector<std::string> presented_names;  // DNS names and IP addresses of subjectAltName
  std::vector<std::string> allowed_usages;   // extended key usages of the certificate
};

// The reason inside "invalid peer certificate: {}": the expired, not yet
// valid, wrong name and wrong usage sentences, or a reason name such as
// "UnknownIssuer" (the chain leads to none of our roots).
std::string certificate_reason(const certificate_problem& problem);

// "HandshakeFailure", "ProtocolVersion", ...: the CamelCase name of a TLS alert
// number (RFC 8446 section 6); "Unknown(n)" for a number without a name.
std::string alert_name(int alert);

// The text of an OpenSSL error code (ERR_get_error) raised by the TLS layer
// while talking to the peer: a received alert, an incompatibility, a protocol
// violation or one of the other fixed texts; "other error: {}" with OpenSSL's
// own reason text for anything not in the table. Certificate failures and the
// end of the connection are told apart by the caller, which knows more.
std::string ssl_error_text(unsigned long code);

}  // namespace tls

#include "tls/tls_errors.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace {

using tls::certificate_problem;

TEST(tls_errors, openssl_errors_map_to_the_fixed_forms) {
  struct row {
    int lib, reason;
    std::string_view text;
  };
  const row rows[] = {
      {ERR_LIB_SSL, SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE, "received fatal alert: HandshakeFailure"},
      {ERR_LIB_SSL, SSL_R_TLSV1_ALERT_PROTOCOL_VERSION, "received fatal alert: ProtocolVersion"},
      {ERR_LIB_SSL, SSL_R_SSLV3_ALERT_BAD_CERTIFICATE, "received fatal alert: BadCertificate"},
      {ERR_LIB_SSL, SSL_R_TLSV1_ALERT_UNKNOWN_CA, "received fatal alert: UnknownCA"},
      {ERR_LIB_SSL, SSL_AD_REASON_OFFSET + 200, "received fatal alert: Unknown(200)"},
      {ERR_LIB_SSL, SSL_R_UNSUPPORTED_PROTOCOL,
       "peer is incompatible: ServerDoesNotSupportTls12Or13"},
      {ERR_LIB_SSL, SSL_R_WRONG_CIPHER_RETURNED, "peer misbehaved: SelectedUnofferedCipherSuite"},
      {ERR_LIB_SSL, SSL_R_WRONG_VERSION_NUMBER,
       "received corrupt message of type InvalidContentType"},
      {ERR_LIB_SSL, SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC, "cannot decrypt peer's message"},
      {ERR_LIB_SSL, SSL_R_PACKET_LENGTH_TOO_LONG, "peer sent excess record size"},
      {ERR_LIB_SSL, SSL_R_NO_CERTIFICATES_RETURNED, "peer sent no certificates"},
      {ERR_LIB_SSL, SSL_R_BAD_HANDSHAKE_STATE, "other error: bad handshake state"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(tls::ssl_error_text(ERR_PACK(r.lib, 0, r.reason)), r.text);
  }
}

TEST(tls_errors, certificate_reasons) {
  certificate_problem name;
  name.verify_error = X509_V_ERR_HOSTNAME_MISMATCH;
  name.expected_name = "x.test";
  std::string prefix = "certificate not valid for name \"x.test\"; certificate ";
  name.presented_names = {"a.test"};
  EXPECT_EQ(tls::certificate_reason(name), prefix + "is only valid for a.test");
  name.presented_names = {"a.test", "b.test"};
  EXPECT_EQ(tls::certificate_reason(name), prefix + "is only valid for a.test or b.test");

  struct row {
    int code;
    std::string_view reason;
  };
  const row rows[] = {
      {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "UnknownIssuer"},
      {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "UnknownIssuer"},
      {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "UnknownIssuer"},
      {X509_V_ERR_CERT_SIGNATURE_FAILURE, "BadSignature"},
      {X509_V_ERR_CERT_REVOKED, "Revoked"},
      {X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION, "UnhandledCriticalExtension"},
      {X509_V_ERR_INVALID_PURPOSE, "InvalidPurpose"},  // no extended key usages listed
  };
  for (const row& r : rows) {
    certificate_problem p;
    p.verify_error = r.code;
    EXPECT_EQ(tls::certificate_reason(p), r.reason);
  }
}

}  // namespace

#include "tls/tls_errors.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "base/fill.h"
#include "base/text_table.h"

namespace tls {
namespace {

constexpr base::text_table<tls_text, 0, tls_text::creation_failed, tls_text::bad_server_name>
    fixed_texts{{
        {tls_text::creation_failed, "tls connection creation failed"},
        {tls_text::init_failed, "tls connection init failed"},
        {tls_text::invalid_dns_name, "invalid dns name"},
        {tls_text::no_certificates, "peer sent no certificates"},
        {tls_text::cannot_decrypt, "cannot decrypt peer's message"},
        {tls_text::excess_record_size, "peer sent excess record size"},
        {tls_text::no_random, "failed to get random bytes"},
        {tls_text::handshake_incomplete, "handshake not complete"},
        {tls_text::eof_in_handshake, "unexpected end of file"},
        {tls_text::eof_without_close, "peer closed connection without sending TLS close_notify"},
    }};

constexpr base::text_table<tls_text, 1, tls_text::bad_server_name> named_texts{{
    {tls_text::bad_server_name, "parsing '{}'"},
    {tls_text::invalid_certificate, "invalid peer certificate: {}"},
    {tls_text::fatal_alert, "received fatal alert: {}"},
    {tls_text::incompatible, "peer is incompatible: {}"},
    {tls_text::misbehaved, "peer misbehaved: {}"},
    {tls_text::corrupt_message, "received corrupt message of type {}"},
    {tls_text::other, "other error: {}"},
}};

// The sentences of certificate reasons. A name that does not match is
// followed by the names the certificate is valid for, or by the words that
// it has none.
namespace certificate_texts {
constexpr base::text<3> expired{
    "certificate expired: verification time {} (UNIX), but certificate is not valid after {} "
    "({} seconds ago)"};
constexpr base::text<3> not_yet_valid{
    "certificate not valid yet: verification time {} (UNIX), but certificate is not valid "
    "before {} ({} seconds in future)"};
constexpr base::text<1> wrong_name{"certificate not valid for name \"{}\"; certificate "};
constexpr base::text<> no_names{
    "is not valid for any names (according to its subjectAltName extension)"};
constexpr base::text<> only_valid_for{"is only valid for "};
constexpr base::text<2> wrong_usage{
    "certificate does not allow extended key usage for {}, allows {}"};
constexpr base::text<1> other{"Other({})"};
}  // namespace certificate_texts
// The usage a server certificate must allow.
constexpr std::string_view server_auth_usage = "ServerAuth";

// Verifier results that have a reason name of their own. Expiry, validity,
// name and usage have sentences and are handled before this table.
struct verify_row {
  int code;
  std::string_view name;
};
constexpr verify_row verify_rows[] = {
    // Every way of not reaching one of our roots is the same thing to the user.
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "UnknownIssuer"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "UnknownIssuer"},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, "UnknownIssuer"},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "UnknownIssuer"},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "UnknownIssuer"},
    {X509_V_ERR_CERT_UNTRUSTED, "UnknownIssuer"},
    {X509_V_ERR_CERT_CHAIN_TOO_LONG, "UnknownIssuer"},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, "BadSignature"},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, "BadSignature"},
    // Only revocation checking (X509_V_FLAG_CRL_CHECK with lists in the
    // store) reports this, and the configuration never turns it on; the row
    // keeps the name in place should it ever be.
    {X509_V_ERR_CERT_REVOKED, "Revoked"},
    {X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION, "UnhandledCriticalExtension"},
    {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, "BadEncoding"},
    {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, "BadEncoding"},
    {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY, "BadEncoding"},
    {X509_V_ERR_INVALID_CA, "CaUsedAsEndEntity"},
    {X509_V_ERR_PATH_LENGTH_EXCEEDED, "PathLenConstraintViolated"},
    {X509_V_ERR_INVALID_NON_CA, "InvalidNonCa"},
    {X509_V_ERR_CA_KEY_TOO_SMALL, "KeyTooSmall"},
    {X509_V_ERR_EE_KEY_TOO_SMALL, "KeyTooSmall"},
    {X509_V_ERR_CA_MD_TOO_WEAK, "UnsupportedSignatureAlgorithm"},
    {X509_V_ERR_UNSUPPORTED_SIGNATURE_ALGORITHM, "UnsupportedSignatureAlgorithm"},
    {X509_V_ERR_OUT_OF_MEM, "OutOfMemory"},
};

// TLS alert numbers and their names (RFC 8446 section 6, RFC 5246 section 7.2).
struct alert_row {
  int number;
  std::string_view name;
};
constexpr alert_row alert_rows[] = {
    {0, "CloseNotify"},
    {10, "UnexpectedMessage"},
    {20, "BadRecordMac"},
    {21, "DecryptionFailed"},
    {22, "RecordOverflow"},
    {30, "DecompressionFailure"},
    {40, "HandshakeFailure"},
    {41, "NoCertificate"},
    {42, "BadCertificate"},
    {43, "UnsupportedCertificate"},
    {44, "CertificateRevoked"},
    {45, "CertificateExpired"},
    {46, "CertificateUnknown"},
    {47, "IllegalParameter"},
    {48, "UnknownCA"},
    {49, "AccessDenied"},
    {50, "DecodeError"},
    {51, "DecryptError"},
    {60, "ExportRestriction"},
    {70, "ProtocolVersion"},
    {71, "InsufficientSecurity"},
    {80, "InternalError"},
    {86, "InappropriateFallback"},
    {90, "UserCanceled"},
    {100, "NoRenegotiation"},
    {109, "MissingExtension"},
    {110, "UnsupportedExtension"},
    {111, "CertificateUnobtainable"},
    {112, "UnrecognisedName"},
    {113, "BadCertificateStatusResponse"},
    {114, "BadCertificateHashValue"},
    {115, "UnknownPSKIdentity"},
    {116, "CertificateRequired"},
    {120, "NoApplicationProtocol"},
};

// OpenSSL's reasons for failing a connection, sorted into the fixed forms.
// `name` fills the hole of forms that have one.
struct reason_row {
  int reason;
  tls_text form;
  std::string_view name;
};
constexpr reason_row reason_rows[] = {
    // The server chose, or only offers, something outside our configuration.
    {SSL_R_UNSUPPORTED_PROTOCOL, tls_text::incompatible, "ServerDoesNotSupportTls12Or13"},
    {SSL_R_WRONG_SSL_VERSION, tls_text::incompatible, "ServerDoesNotSupportTls12Or13"},
    {SSL_R_NO_SHARED_CIPHER, tls_text::incompatible, "NoCipherSuitesInCommon"},
    {SSL_R_NO_SUITABLE_KEY_SHARE, tls_text::incompatible, "NoKxGroupsInCommon"},
    {SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED, tls_text::incompatible,
     "ServerDoesNotSupportSecureRenegotiation"},
    // The server broke the protocol.
    {SSL_R_WRONG_CIPHER_RETURNED, tls_text::misbehaved, "SelectedUnofferedCipherSuite"},
    {SSL_R_UNKNOWN_CIPHER_RETURNED, tls_text::misbehaved, "SelectedUnofferedCipherSuite"},
    {SSL_R_WRONG_CURVE, tls_text::misbehaved, "SelectedUnofferedKxGroup"},
    {SSL_R_BAD_KEY_SHARE, tls_text::misbehaved, "InvalidKeyShare"},
    {SSL_R_BAD_ECPOINT, tls_text::misbehaved, "InvalidKeyShare"},
    {SSL_R_WRONG_SIGNATURE_TYPE, tls_text::misbehaved, "SignedWithUnofferedSignatureScheme"},
    {SSL_R_BAD_SIGNATURE, tls_text::misbehaved, "InvalidSignature"},
    {SSL_R_UNEXPECTED_MESSAGE, tls_text::misbehaved, "UnexpectedMessage"},
    {SSL_R_UNEXPECTED_RECORD, tls_text::misbehaved, "UnexpectedMessage"},
    {SSL_R_CCS_RECEIVED_EARLY, tls_text::misbehaved, "UnexpectedMessage"},
    {SSL_R_BAD_CHANGE_CIPHER_SPEC, tls_text::misbehaved, "InvalidChangeCipherSpec"},
    {SSL_R_BAD_HELLO_REQUEST, tls_text::misbehaved, "InvalidHelloRequest"},
    {SSL_R_BAD_EXTENSION, tls_text::misbehaved, "InvalidExtension"},
    {SSL_R_MISSING_SUPPORTED_GROUPS_EXTENSION, tls_text::misbehaved, "MissingExtension"},
    {SSL_R_MISSING_SIGALGS_EXTENSION, tls_text::misbehaved, "MissingExtension"},
    {SSL_R_INAPPROPRIATE_FALLBACK, tls_text::misbehaved, "InappropriateFallback"},
    // Bytes that are not TLS at all (a plain HTTP server, say) or a broken message.
    {SSL_R_WRONG_VERSION_NUMBER, tls_text::corrupt_message, "InvalidContentType"},
    {SSL_R_BAD_RECORD_TYPE, tls_text::corrupt_message, "InvalidContentType"},
    {SSL_R_RECORD_LENGTH_MISMATCH, tls_text::corrupt_message, "Handshake"},
    {SSL_R_LENGTH_MISMATCH, tls_text::corrupt_message, "Handshake"},
    {SSL_R_LENGTH_TOO_SHORT, tls_text::corrupt_message, "Handshake"},
    {SSL_R_BAD_LENGTH, tls_text::corrupt_message, "Handshake"},
    {SSL_R_BAD_PACKET, tls_text::corrupt_message, "Handshake"},
    {SSL_R_BAD_PACKET_LENGTH, tls_text::corrupt_message, "Handshake"},
    {SSL_R_RECORD_TOO_SMALL, tls_text::corrupt_message, "Handshake"},
    {SSL_R_NO_CERTIFICATES_RETURNED, tls_text::no_certificates, ""},
    {SSL_R_DECRYPTION_FAILED, tls_text::cannot_decrypt, ""},
    {SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC, tls_text::cannot_decrypt, ""},
    {SSL_R_BLOCK_CIPHER_PAD_IS_WRONG, tls_text::cannot_decrypt, ""},
    {SSL_R_PACKET_LENGTH_TOO_LONG, tls_text::excess_record_size, ""},
    {SSL_R_ENCRYPTED_LENGTH_TOO_LONG, tls_text::excess_record_size, ""},
    {SSL_R_DATA_LENGTH_TOO_LONG, tls_text::excess_record_size, ""},
    {SSL_R_EXCESSIVE_MESSAGE_SIZE, tls_text::excess_record_size, ""},
};

// "a", "a or b", "a, b or c".
std::string join_or(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

std::string join_comma(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

std::string tls_message(tls_text which, std::string_view name) {
  if (fixed_texts.has(which)) return std::string(fixed_texts.text(which));
  return named_texts.fill(which, name);
}

std::string certificate_reason(const certificate_problem& p) {
  switch (p.verify_error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return certificate_texts::expired.fill(p.verification_time, p.not_after,
                                             p.verification_time - p.not_after);
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return certificate_texts::not_yet_valid.fill(p.verification_time, p.not_before,
                                                   p.not_before - p.verification_time);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: {
      std::string out = certificate_texts::wrong_name.fill(p.expected_name);
      if (p.presented_names.empty()) {
        out += certificate_texts::no_names.view();
      } else {
        out += certificate_texts::only_valid_for.view();
        out += join_or(p.presented_names);
      }
      return out;
    }
    case X509_V_ERR_INVALID_PURPOSE:
      // Only a certificate that lists usages can lack the one we need; a
      // purpose failure for another reason (key usage bits) gets a name.
      if (!p.allowed_usages.empty()) {
        return certificate_texts::wrong_usage.fill(server_auth_usage, join_comma(p.allowed_usages));
      }
      return "InvalidPurpose";
    default:
      break;
  }
  for (const verify_row& row : verify_rows) {
    if (row.code == p.verify_error) return std::string(row.name);
  }
  return certificate_texts::other.fill(X509_verify_cert_error_string(p.verify_error));
}

std::string alert_name(int alert) {
  for (const alert_row& row : alert_rows) {
    if (row.number == alert) return std::string(row.name);
  }
  return base::fill("Unknown({})", alert);
}

std::string ssl_error_text(unsigned long code) {
  const int reason = ERR_GET_REASON(code);
  if (ERR_GET_LIB(code) == ERR_LIB_SSL) {
    // A fatal alert from the peer is reported as its number plus this offset.
    if (reason >= SSL_AD_REASON_OFFSET && reason < SSL_AD_REASON_OFFSET + 256) {
      return tls_message(tls_text::fatal_alert, alert_name(reason - SSL_AD_REASON_OFFSET));
    }
    for (const reason_row& row : reason_rows) {
      if (row.reason == reason) return tls_message(row.form, row.name);
    }
  }
  if (ERR_GET_LIB(code) == ERR_LIB_RAND) return tls_message(tls_text::no_random);
  // OpenSSL's own texts are there once libssl is initialised (a no-op when
  // the configuration has done it already).
  OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
  const char* own = ERR_reason_error_string(code);
  return tls_message(tls_text::other, own ? std::string(own) : base::fill("error {}", reason));
}

}  // namespace tls

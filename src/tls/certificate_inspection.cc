/*
 * Collects the facts about a rejected certificate chain into one plain struct that holds copies,
 * so it stays usable after OpenSSL frees the chain. The validity window comes from the certificate
 * being checked when verification failed, while names and usages come from the server's own, so
 * the two may describe different certificates.
 */
#include "tls/certificate_inspection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>

#include "tls/openssl_ptr.h"

namespace tls {
namespace {

// Seconds since 1970, with 0 standing for a missing or unreadable time. ASN1_TIME_to_tm yields
// UTC, hence timegm; mktime would shift the result by the local zone.
std::int64_t unix_time(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  return std::int64_t(timegm(&tm));
}

std::vector<std::string> subject_alt_names(X509* cert) {
  std::vector<std::string> names;
  general_names_ptr sans(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  // Null means the extension is absent or could not be decoded; either way the list is empty.
  if (!sans) return names;
  for (int i = 0; i < sk_GENERAL_NAME_num(sans.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(sans.get(), i);
    if (name->type == GEN_DNS) {
      const ASN1_IA5STRING* dns = name->d.dNSName;
      // The length is passed explicitly because the ASN.1 string may hold NUL bytes, which would
      // cut the name short.
      names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                         std::size_t(ASN1_STRING_length(dns)));
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* ip = name->d.iPAddress;
      char text[INET6_ADDRSTRLEN] = {};
      const int length = ASN1_STRING_length(ip);
      const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : 0;
      if (family != 0 && inet_ntop(family, ASN1_STRING_get0_data(ip), text, sizeof text)) {
        names.emplace_back(text);
      }
    }
  }
  return names;
}

// Names for the usages a certificate may list; anything else by its OID.
std::vector<std::string> extended_key_usages(X509* cert) {
  struct usage_row {
    int nid;
    std::string_view name;
  };
  static constexpr usage_row usage_rows[] = {
      {NID_server_auth, "ServerAuth"},  {NID_client_auth, "ClientAuth"},
      {NID_code_sign, "CodeSigning"},   {NID_email_protect, "EmailProtection"},
      {NID_time_stamp, "TimeStamping"}, {NID_OCSP_sign, "OcspSigning"},
      {NID_anyExtendedKeyUsage, "Any"},
  };
  std::vector<std::string> usages;
  extended_key_usage_ptr eku(static_cast<EXTENDED_KEY_USAGE*>(
      X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr)));
  if (!eku) return usages;
  for (int i = 0; i < sk_ASN1_OBJECT_num(eku.get()); ++i) {
    const ASN1_OBJECT* object = sk_ASN1_OBJECT_value(eku.get(), i);
    const int nid = OBJ_obj2nid(object);
    std::string name;
    for (const usage_row& row : usage_rows) {
      if (row.nid == nid) name = row.name;
    }
    // No row matched, either because OpenSSL does not know the object or because the table lacks
    // it. The final 1 below asks for the dotted number even where OpenSSL has a name.
    if (name.empty()) {
      char oid[80] = {};
      OBJ_obj2txt(oid, sizeof oid, object, 1);
      name = oid;
    }
    usages.push_back(std::move(name));
  }
  return usages;
}

}  // namespace

certificate_problem inspect_rejection(X509_STORE_CTX* store, std::string expected_name) {
  certificate_problem problem;
  problem.verify_error = X509_STORE_CTX_get_error(store);
  problem.verification_time = std::int64_t(std::time(nullptr));
  problem.expected_name = std::move(expected_name);
  // This may be an intermediate or root; an expired issuer shows its own dates here. Without a
  // current certificate the dates keep their defaults.
  if (X509* current = X509_STORE_CTX_get_current_cert(store)) {
    problem.not_before = unix_time(X509_get0_notBefore(current));
    problem.not_after = unix_time(X509_get0_notAfter(current));
  }
  if (X509* leaf = X509_STORE_CTX_get0_cert(store)) {
    problem.presented_names = subject_alt_names(leaf);
    problem.allowed_usages = extended_key_usages(leaf);
  }
  return problem;
}

}  // namespace tls

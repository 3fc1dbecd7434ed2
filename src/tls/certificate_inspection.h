#pragma once

#include <openssl/x509.h>

#include <string>

#include "tls/tls_errors.h"

namespace tls {

// Reads what the certificate texts need off a verification the verifier has
// just rejected (from inside the verify callback): the X509_V_ERR_* code,
// the time of the check, the validity window of the certificate being
// checked, and the subjectAltName names (DNS names and IP addresses) and
// extended key usages (by name, else by OID) of the server's own
// certificate. `expected_name` is the server name that was checked.
certificate_problem inspect_rejection(X509_STORE_CTX* store, std::string expected_name);

}  // namespace tls

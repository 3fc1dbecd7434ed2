#pragma once

// Owners for OpenSSL objects: each frees its object with the matching
// OpenSSL call when it goes out of scope, so no path forgets one.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace tls {

// The deleter calling `free_fn` on a non-null pointer (OpenSSL's frees accept
// null too).
template <typename object, auto free_fn>
struct openssl_free {
  void operator()(object* p) const noexcept { free_fn(p); }
};

template <typename object, auto free_fn>
using openssl_ptr = std::unique_ptr<object, openssl_free<object, free_fn>>;

using ssl_ctx_ptr = openssl_ptr<SSL_CTX, SSL_CTX_free>;
using ssl_ptr = openssl_ptr<SSL, SSL_free>;
using session_ptr = openssl_ptr<SSL_SESSION, SSL_SESSION_free>;
using x509_ptr = openssl_ptr<X509, X509_free>;
using x509_store_ptr = openssl_ptr<X509_STORE, X509_STORE_free>;
using general_names_ptr = openssl_ptr<GENERAL_NAMES, GENERAL_NAMES_free>;
using extended_key_usage_ptr = openssl_ptr<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;
using bio_ptr = openssl_ptr<BIO, BIO_free>;

}  // namespace tls

// The client session cache: at most 256 sessions, the least recently stored
// going first, and a session handed out stays valid after it is evicted.
#include "tls/session_cache.h"

#include <gtest/gtest.h>
#include <openssl/opensslv.h>

#include <cstdint>
#include <string>

namespace {

// A session's creation time. OpenSSL 3.3 added the 64-bit form and 3.4
// deprecated the other.
std::int64_t session_time(const SSL_SESSION* s) {
#if OPENSSL_VERSION_NUMBER >= 0x30300000L
  return std::int64_t(SSL_SESSION_get_time_ex(s));
#else
  return std::int64_t(SSL_SESSION_get_time(s));
#endif
}

using tls::session_cache;
using tls::session_cache_entries;

std::string key(std::size_t i) { return "host" + std::to_string(i) + ".example:443"; }

// Stores a fresh session under `k` and returns it (the cache holds the only
// reference).
SSL_SESSION* put_new(session_cache& cache, const std::string& k) {
  SSL_SESSION* session = SSL_SESSION_new();
  cache.put(k, session);
  return session;
}

TEST(tls_session_cache, holds_256_sessions_and_drops_the_oldest_stored_for_the_257th) {
  static_assert(session_cache_entries == 256);
  session_cache cache;
  for (std::size_t i = 0; i < session_cache_entries; ++i) put_new(cache, key(i));
  for (std::size_t i = 0; i < session_cache_entries; ++i) {
    EXPECT_NE(cache.get(key(i)), nullptr) << key(i);
  }
  // Looking a session up does not make it younger: key 0 goes first.
  put_new(cache, key(session_cache_entries));
  EXPECT_EQ(cache.get(key(0)), nullptr);
  for (std::size_t i = 1; i <= session_cache_entries; ++i) {
    EXPECT_NE(cache.get(key(i)), nullptr) << key(i);
  }
}

TEST(tls_session_cache, storing_a_key_again_replaces_its_session_and_makes_it_youngest) {
  session_cache cache;
  put_new(cache, key(0));
  for (std::size_t i = 1; i < session_cache_entries; ++i) put_new(cache, key(i));
  SSL_SESSION* newer = put_new(cache, key(0));
  EXPECT_EQ(cache.get(key(0)).get(), newer);

  // Full, with key 1 now the oldest stored: it goes, key 0 stays.
  put_new(cache, key(session_cache_entries));
  EXPECT_EQ(cache.get(key(1)), nullptr);
  EXPECT_EQ(cache.get(key(0)).get(), newer);
  EXPECT_NE(cache.get(key(2)), nullptr);
}

TEST(tls_session_cache, a_session_handed_out_outlives_its_eviction) {
  session_cache cache;
  SSL_SESSION* first = put_new(cache, key(0));
  tls::session_ptr held = cache.get(key(0));
  ASSERT_EQ(held.get(), first);
  for (std::size_t i = 1; i <= session_cache_entries; ++i) put_new(cache, key(i));
  ASSERT_EQ(cache.get(key(0)), nullptr);
  // Still a live object: the cache gave up only its own reference.
  EXPECT_EQ(session_time(held.get()), session_time(first));
  EXPECT_EQ(cache.get("unknown:443"), nullptr);
}

}  // namespace

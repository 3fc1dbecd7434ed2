#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "tls/openssl_ptr.h"

namespace tls {

// How many sessions a configuration keeps for resumption.
inline constexpr std::size_t session_cache_entries = 256;

// Resumable client sessions by "host:port": at most `session_cache_entries`,
// the least recently stored going first when a new key does not fit. Looking
// a session up does not make it any younger. Safe for concurrent use.
class session_cache {
 public:
  // Keeps the reference to `session` the caller hands over under `key`,
  // replacing (and releasing) what was stored there; the key becomes the
  // most recently stored.
  void put(const std::string& key, SSL_SESSION* session);

  // A new reference to the session stored under `key`, or null.
  [[nodiscard]] session_ptr get(const std::string& key);

 private:
  using entry_list = std::list<std::pair<std::string, session_ptr>>;

  std::mutex mutex_;
  entry_list order_;                                             // oldest first; guarded by mutex_
  std::unordered_map<std::string, entry_list::iterator> index_;  // guarded by mutex_
};

}  // namespace tls

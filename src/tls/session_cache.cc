/*
 * Pairs a list in storage order with an index of iterators into it; both change together under one
 * lock.
 */
#include "tls/session_cache.h"

#include <iterator>

namespace tls {

void session_cache::put(const std::string& key, SSL_SESSION* session) {
  std::lock_guard lock(mutex_);
  if (auto found = index_.find(key); found != index_.end()) {
    order_.erase(found->second);
    index_.erase(found);
  }
  order_.emplace_back(key, session_ptr(session));
  index_[key] = std::prev(order_.end());
  if (order_.size() > session_cache_entries) {
    // The index entry goes first, since its key is read from the list node.
    index_.erase(order_.front().first);
    order_.pop_front();
  }
}

session_ptr session_cache::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  SSL_SESSION* session = found->second->second.get();
  // The caller's own reference keeps the session alive if its entry is evicted.
  SSL_SESSION_up_ref(session);
  return session_ptr(session);
}

}  // namespace tls

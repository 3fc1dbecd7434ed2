#include "json/json_value.h"

#include <algorithm>

namespace json {
namespace {

// Byte order on unsigned values: std::string_view compares through
// char_traits<char>, which compares as unsigned char.
bool key_less(const member& a, const member& b) {
  return std::string_view(a.first) < std::string_view(b.first);
}

}  // namespace

object::object(std::initializer_list<member> members)
    : object(from_members(std::vector<member>(members))) {}

object object::from_members(std::vector<member> members) {
  object o;
  if (members.empty()) return o;
  // Members that already come in strictly ascending order (as the reader
  // hands them over) are taken as they are.
  std::size_t ascending = 1;
  while (ascending < members.size() && key_less(members[ascending - 1], members[ascending])) {
    ++ascending;
  }
  if (ascending == members.size()) {
    o.members_ = std::move(members);
    return o;
  }
  // Sort once, stably, so that of equal keys the later stays later.
  std::stable_sort(members.begin(), members.end(), key_less);
  std::size_t out = 0;
  keep_last_of_equal_keys(
      members.size(), [&](std::size_t i) { return members[i].first == members[i + 1].first; },
      [&](std::size_t i) {
        if (out != i) members[out] = std::move(members[i]);
        ++out;
      });
  members.resize(out);
  o.members_ = std::move(members);
  return o;
}

object object::from_sorted_members(std::vector<member> members) noexcept {
  object o;
  o.members_ = std::move(members);
  return o;
}

void object::set(std::string key, value v) {
  auto it = std::lower_bound(
      members_.begin(), members_.end(), key,
      [](const member& m, const std::string& k) { return std::string_view(m.first) < k; });
  if (it != members_.end() && it->first == key) {
    it->second = std::move(v);
    return;
  }
  members_.insert(it, member(std::move(key), std::move(v)));
}

const value* object::find(std::string_view key) const {
  auto it = std::lower_bound(
      members_.begin(), members_.end(), key,
      [](const member& m, std::string_view k) { return std::string_view(m.first) < k; });
  if (it != members_.end() && it->first == key) return &it->second;
  return nullptr;
}

value* object::find(std::string_view key) {
  return const_cast<value*>(static_cast<const object&>(*this).find(key));
}

bool operator==(const object& a, const object& b) { return a.members_ == b.members_; }

}  // namespace json

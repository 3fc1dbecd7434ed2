#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class value;

// Array elements keep the order they were given in.
using array = std::vector<value>;

// One member of an object.
using member = std::pair<std::string, value>;

// A map from keys to values, each key present once, held in ascending byte
// order of the keys (unsigned bytes; a prefix comes first). The order in which
// members were added is not kept.
// The one rule for an object's members, whoever builds it: keys in ascending
// byte order, and of equal keys the one given last wins. Over `count` entries
// stably sorted by key, calls keep(i) in order for each entry that stays:
// the last of every run of equal keys (same_key_as_next(i) says whether entry
// i has the key of entry i + 1).
template <typename SameKeyAsNext, typename Keep>
void keep_last_of_equal_keys(std::size_t count, SameKeyAsNext same_key_as_next, Keep keep) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < count && same_key_as_next(i)) continue;
    keep(i);
  }
}

class object {
 public:
  object() = default;
  // Members given later replace earlier ones with the same key.
  object(std::initializer_list<member> members);

  // Takes members in any order; of two with the same key the later one wins.
  static object from_members(std::vector<member> members);

  // Takes members whose keys are already strictly ascending, as a reader that
  // has put them in order hands them over; the order is not checked again.
  static object from_sorted_members(std::vector<member> members) noexcept;

  // Puts `v` under `key`, replacing any value already there.
  void set(std::string key, value v);

  // The value under exactly `key`, or nullptr.
  const value* find(std::string_view key) const;
  value* find(std::string_view key);

  // Defined below `value`: they need the member type complete.
  std::size_t size() const noexcept;
  bool empty() const noexcept;
  std::vector<member>::const_iterator begin() const noexcept;
  std::vector<member>::const_iterator end() const noexcept;

  friend bool operator==(const object& a, const object& b);

 private:
  std::vector<member> members_;  // sorted by key bytes, keys unique
};

enum class kind {
  null,
  boolean,
  unsigned_integer,
  negative_integer,
  floating,
  string,
  json_array,
  json_object
};

// One JSON value. A number keeps its representation: 100 (unsigned), -1
// (negative) and 100.0 (floating) are different values and never convert.
// Integers built from C++ integer types go to the unsigned alternative when
// they are 0 or more and to the negative one otherwise.
class value {
  using storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double,
                               std::string, array, object>;

  // Built straight into the right alternative: emplacing into a default one
  // makes g++ 12 under the sanitizers warn of uninitialised members.
  template <typename I>
  static storage from_integer(I i) noexcept {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) return storage(std::in_place_index<3>, static_cast<std::int64_t>(i));
    }
    return storage(std::in_place_index<2>, static_cast<std::uint64_t>(i));
  }

 public:
  value() noexcept : v_(nullptr) {}
  value(std::nullptr_t) noexcept : v_(nullptr) {}
  value(bool b) noexcept : v_(b) {}
  template <typename I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) value(I i)
  noexcept : v_(from_integer(i)) {}
  value(double d) noexcept : v_(d) {}
  value(std::string s) noexcept : v_(std::move(s)) {}
  value(std::string_view s) : v_(std::string(s)) {}
  value(const char* s) : v_(std::string(s)) {}
  value(array a) noexcept : v_(std::move(a)) {}
  value(object o) noexcept : v_(std::move(o)) {}

  json::kind kind() const noexcept { return static_cast<json::kind>(v_.index()); }
  bool is_null() const noexcept { return kind() == json::kind::null; }
  bool is_bool() const noexcept { return kind() == json::kind::boolean; }
  bool is_unsigned() const noexcept { return kind() == json::kind::unsigned_integer; }
  bool is_negative() const noexcept { return kind() == json::kind::negative_integer; }
  bool is_double() const noexcept { return kind() == json::kind::floating; }
  bool is_string() const noexcept { return kind() == json::kind::string; }
  bool is_array() const noexcept { return kind() == json::kind::json_array; }
  bool is_object() const noexcept { return kind() == json::kind::json_object; }

  // Accessors; calling one for another kind is a programming error.
  bool as_bool() const { return std::get<1>(v_); }
  std::uint64_t as_unsigned() const { return std::get<2>(v_); }
  std::int64_t as_negative() const { return std::get<3>(v_); }
  double as_double() const { return std::get<4>(v_); }
  const std::string& as_string() const { return std::get<5>(v_); }
  std::string& as_string() { return std::get<5>(v_); }
  const array& as_array() const { return std::get<6>(v_); }
  array& as_array() { return std::get<6>(v_); }
  const object& as_object() const { return std::get<7>(v_); }
  object& as_object() { return std::get<7>(v_); }

  // The member under `key` when this is an object that has one, else nullptr.
  const value* find(std::string_view key) const {
    return is_object() ? as_object().find(key) : nullptr;
  }

  // Equal kinds and equal contents; floats compare as doubles (-0.0 == 0.0).
  friend bool operator==(const value& a, const value& b) { return a.v_ == b.v_; }

 private:
  storage v_;
};

inline std::size_t object::size() const noexcept { return members_.size(); }
inline bool object::empty() const noexcept { return members_.empty(); }
inline std::vector<member>::const_iterator object::begin() const noexcept {
  return members_.begin();
}
inline std::vector<member>::const_iterator object::end() const noexcept { return members_.end(); }

}  // namespace json

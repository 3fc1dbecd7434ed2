#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// The error half of a result, as std::unexpected does it.
template <typename E>
class unexpected {
 public:
  explicit unexpected(E e) : error_(std::move(e)) {}
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <typename E>
unexpected(E) -> unexpected<E>;

// A value or the reason there is none; ignoring one is a compile error, since
// a dropped result is a dropped failure. The member names follow std::expected
// so the type can be swapped for it once every compiler we use has it.
template <typename T, typename E>
class [[nodiscard]] result {
 public:
  result(const T& v) : state_(std::in_place_index<0>, v) {}
  result(T&& v) : state_(std::in_place_index<0>, std::move(v)) {}
  template <typename U>
  requires std::is_constructible_v<E, U> result(unexpected<U> u)
      : state_(std::in_place_index<1>, std::move(u).error()) {}

  bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// A result with nothing to return on success.
template <typename E>
class [[nodiscard]] result<void, E> {
 public:
  result() = default;
  template <typename U>
  requires std::is_constructible_v<E, U> result(unexpected<U> u)
      : error_(std::move(u).error()), failed_(true) {}

  bool has_value() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return has_value(); }

  E& error() & { return error_; }
  const E& error() const& { return error_; }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace base

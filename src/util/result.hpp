// A value or an error text: the error style of platform layers ("what failed: the system's own text").
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kestrav {

struct Error {
  std::string text;
};

template <class T>
class Result {
 public:
  Result(T value) : m_v(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : m_v(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const noexcept { return m_v.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  T& value() & { return std::get<0>(m_v); }
  const T& value() const& { return std::get<0>(m_v); }
  T&& value() && { return std::get<0>(std::move(m_v)); }
  const std::string& error() const { return std::get<1>(m_v).text; }

 private:
  std::variant<T, Error> m_v;
};

// Success or an error text, for operations without a value.
class Status {
 public:
  Status() = default;
  Status(Error error)
      : m_error(std::move(error.text)), m_failed(true) {}  // NOLINT(google-explicit-constructor)
  static Status success() { return {}; }

  bool ok() const noexcept { return !m_failed; }
  explicit operator bool() const noexcept { return ok(); }
  const std::string& error() const noexcept { return m_error; }

 private:
  std::string m_error;
  bool m_failed = false;
};

}  // namespace kestrav

// An owned POSIX file descriptor: closed by its destructor, moved but never copied.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "util/result.hpp"

namespace kestrav {

class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  // Takes `fd` (a negative value: owns nothing).
  explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.m_fd, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return m_fd; }
  bool valid() const noexcept { return m_fd >= 0; }
  explicit operator bool() const noexcept { return valid(); }
  // Gives up ownership: the caller closes the descriptor.
  int release() noexcept { return std::exchange(m_fd, -1); }
  // Closes what is owned and takes `fd`.
  void reset(int fd = -1) noexcept {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

// Opens `path` read-only and reads from its start until `buffer` is full or the file ends; the byte count.
// Errors: "cannot open <path>: <system text>" or "cannot read <path>: <system text>".
Result<std::size_t> read_file_start(const std::string& path, std::span<std::uint8_t> buffer);

}  // namespace kestrav

/*
 * Reads the leading bytes of a file into a caller's buffer, through an owned descriptor that is
 * closed on every return path.
 */
#include "util/posix_fd.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace kestrav {

Result<std::size_t> read_file_start(const std::string& path, std::span<std::uint8_t> buffer) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Error{"cannot open " + path + ": " + std::strerror(errno)};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
    // A read interrupted by a signal is retried. End of file (0) stops the loop early, so a short
    // file gives a count below the buffer size.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error{"cannot read " + path + ": " + std::strerror(errno)};
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

}  // namespace kestrav

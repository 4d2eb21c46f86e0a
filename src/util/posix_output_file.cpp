#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/output_file.hpp"
#include "util/posix_fd.hpp"

namespace kestrav {

Result<UniqueFile> create_output_file(const std::string& path, bool replace) {
  // O_NOFOLLOW: a link at the path fails with ELOOP instead of sending the write to its target (which could
  // be any file the user may write). O_EXCL: an existing file is never touched unless it is to be replaced.
  // O_NONBLOCK only so that a FIFO at the path fails at once instead of waiting for a reader.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (!replace) flags |= O_EXCL;
  UniqueFd fd(::open(path.c_str(), flags, 0666));
  if (!fd) {
    if (errno == EEXIST) return Error{"it exists already"};
    if (errno == ELOOP) return Error{"it is a link"};
    return Error{std::strerror(errno)};
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return Error{std::strerror(errno)};
  // A FIFO or a device would take the recording somewhere no file is; it is opened, but never written.
  if (!S_ISREG(status.st_mode)) return Error{"it is not a regular file"};
  if (replace && ::ftruncate(fd.get(), 0) != 0) return Error{std::strerror(errno)};
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
    return Error{std::strerror(errno)};
  std::FILE* file = ::fdopen(fd.get(), "wb");
  if (file == nullptr) return Error{std::strerror(errno)};
  (void)fd.release();
  std::setvbuf(file, nullptr, _IONBF, 0);
  return UniqueFile(file);
}

bool cut_output_file(std::FILE* file, std::uint64_t size) noexcept {
  return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0;
}

}  // namespace kestrav

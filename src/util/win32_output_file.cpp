/*
 * Creates a recording file on Windows with CreateFileW, then hands the handle to a C runtime
 * descriptor and an unbuffered FILE stream. A brand-new file is tried first. Only when one exists
 * and replace is set is it opened again. It is then checked for being a reparse point, a device or
 * a directory, and cut to zero length.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "util/output_file.hpp"
#include "util/text.hpp"
#include "util/win32_error_text.hpp"
#include "util/win32_handles.hpp"

namespace kestrav {

Result<UniqueFile> create_output_file(const std::string& path, bool replace) {
  // CreateFileW takes UTF-16; invalid UTF-8 in the path turns into U+FFFD here.
  const std::wstring wide = utf8_to_wide(path);
  // FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link, junction or mount point at the path is opened as itself,
  // never followed; it is then refused below. CREATE_NEW fails on anything that exists.
  const DWORD share = FILE_SHARE_READ;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  OwnedHandle handle =
      owned_file_handle(CreateFileW(wide.c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW, flags, nullptr));
  // Only ERROR_FILE_EXISTS leads to the replace path; any other CreateFileW failure is reported by
  // the last branch.
  if (!handle && GetLastError() == ERROR_FILE_EXISTS) {
    if (!replace) return Error{"it exists already"};
    handle = owned_file_handle(
        CreateFileW(wide.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, flags, nullptr));
    if (!handle) return Error{win32_error_text(GetLastError())};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) return Error{win32_error_text(GetLastError())};
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Error{"it is a link"};
    // GetFileType refuses devices and pipes, and the attribute test refuses a directory.
    if (GetFileType(handle.get()) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return Error{"it is not a regular file"};
    }
    // A freshly opened handle is at offset 0, so SetEndOfFile cuts the file to nothing.
    if (!SetEndOfFile(handle.get())) return Error{win32_error_text(GetLastError())};
  } else if (!handle) {
    return Error{win32_error_text(GetLastError())};
  }
  // From here the descriptor owns the handle, and the stream owns the descriptor once _fdopen
  // succeeds. If _fdopen fails, closing the descriptor also closes the handle.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_BINARY | _O_WRONLY);
  if (fd < 0) return Error{"cannot open a descriptor for it"};
  (void)handle.release();  // the descriptor owns it now
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    _close(fd);
    return Error{"cannot open a stream for it"};
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  return UniqueFile(file);
}

bool cut_output_file(std::FILE* file, std::uint64_t size) noexcept {
  // _chsize_s returns its error code instead of setting errno. Storing it in errno gives the same
  // contract as the POSIX version: false with errno set.
  errno = _chsize_s(_fileno(file), static_cast<long long>(size));
  return errno == 0;
}

}  // namespace kestrav

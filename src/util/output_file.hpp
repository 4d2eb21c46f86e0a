// A file the program creates for its own output (a recording), made so that the path cannot redirect the
// write elsewhere: a symbolic link (or, on Windows, any reparse point) at the path is never followed, an
// existing file is refused unless the caller asked to replace it, and only a regular file is replaced.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "util/result.hpp"

namespace kestrav {

struct FileClose {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileClose>;

// Creates `path` new, for writing, unbuffered (each fwrite is the program's own write). With `replace` an
// existing regular file is cut to nothing and written over. Errors: "<the system's text>", or "it exists
// already" / "it is not a regular file" / "it is a link".
Result<UniqueFile> create_output_file(const std::string& path, bool replace);

// Cuts the open file back to its first `size` bytes. False with errno set when the system refuses.
bool cut_output_file(std::FILE* file, std::uint64_t size) noexcept;

}  // namespace kestrav

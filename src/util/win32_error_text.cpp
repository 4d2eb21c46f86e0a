/*
 * Builds a UTF-8 message for a Win32 error code from the system's message table, followed by the
 * numeric code in parentheses.
 */
#include "util/win32_error_text.hpp"

#include <windows.h>

#include <string_view>

#include "util/text.hpp"
#include "util/win32_handles.hpp"

namespace kestrav {

std::string win32_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // NOTE: with FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really a wchar_t** (Win32 docs).
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Taken into ownership right after the call, so LocalFree releases the system's buffer on every
  // path, including a throw from wide_to_utf8.
  const OwnedLocalMemory<wchar_t> owned(buffer);
  std::string text = length > 0 && buffer != nullptr ? wide_to_utf8(std::wstring_view(buffer, length)) : "";
  // Trailing line breaks, spaces and periods of the system text are cut, so the "(os error N)"
  // suffix follows the words directly.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "unknown error";
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace kestrav

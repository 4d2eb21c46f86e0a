// The system's own text for a Win32 error code, as platform layers report failures: "<text> (os error N)".
#pragma once

#include <string>

namespace kestrav {

// `code` is a DWORD from GetLastError (unsigned long on Windows; kept free of <windows.h> here).
std::string win32_error_text(unsigned long code);

}  // namespace kestrav

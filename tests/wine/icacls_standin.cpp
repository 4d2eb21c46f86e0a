// Stands in for System32's icacls.exe in the test prefix (Wine's own does nothing and says nothing, and
// Wine keeps no ACL: kestrav.nsi's calls are checked by what they ask for). Appends three lines per call
// to the file named by KESTRAV_TEST_ICACLS_LOG:
//   program: <its own full path>      (the installer must run System32's, not one found elsewhere)
//   arguments: <its command line after the program>
//   entries: <how many entries the folder named by the first argument holds, -1 when it does not exist>
// and exits with KESTRAV_TEST_ICACLS_EXIT (0 when unset), as icacls does with its failures.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

#include "util/text.hpp"

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

// The command line after the program's own name, as CreateProcess passed it.
std::wstring arguments() {
  const wchar_t* line = GetCommandLineW();
  if (*line == L'"') {
    line = std::wcschr(line + 1, L'"');
    line = line != nullptr ? line + 1 : L"";
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

int entries(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  do {
    if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0) ++count;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using kestrav::wide_to_utf8;
  wchar_t own[MAX_PATH];
  const DWORD own_length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::wstring log = variable(L"KESTRAV_TEST_ICACLS_LOG");
  if (!log.empty()) {
    if (FILE* out = _wfopen(log.c_str(), L"ab")) {
      std::fprintf(out, "program: %s\narguments: %s\nentries: %d\n",
                   wide_to_utf8(std::wstring_view(own, own_length)).c_str(),
                   wide_to_utf8(arguments()).c_str(), argc > 1 ? entries(argv[1]) : -1);
      std::fclose(out);
    }
  }
  const std::wstring code = variable(L"KESTRAV_TEST_ICACLS_EXIT");
  return code.empty() ? 0 : _wtoi(code.c_str());
}

// Reads an executable's version record the way Windows does (Explorer's Details tab, Apps & Features):
// GetFileVersionInfoW and VerQueryValueW. The fixed part's file and product versions must be VERSION's
// numbers (a missing fourth number is 0), and the FileVersion and ProductVersion strings of the record's
// first translation must be VERSION itself.
// Usage: kestrav_version_record FILE VERSION. Exit code 0 when all four agree.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Splits TEXT at dots into up to four 16-bit numbers and accepts three or four of them: "1.2.3"
// gives {1,2,3,0} and true, while "1.2", "1..2", "1.2.3.4.5", "" and "70000.1.1" give false. The
// terminating null goes through the same branch as a dot, so the last number is stored there and
// ends the loop.
bool parse_version(const wchar_t* text, WORD (&parts)[4]) {
  int count = 0;
  unsigned long value = 0;
  bool digits = false;
  for (const wchar_t* c = text;; ++c) {
    if (*c >= L'0' && *c <= L'9') {
      value = value * 10 + static_cast<unsigned long>(*c - L'0');
      // Checked after every digit, so a number above 65535 is refused before the WORD cast could
      // wrap it.
      if (value > 0xFFFF) return false;
      digits = true;
    } else if ((*c == L'.' || *c == L'\0') && digits && count < 4) {
      parts[count++] = static_cast<WORD>(value);
      value = 0;
      digits = false;
      if (*c == L'\0') break;
    } else {
      return false;
    }
  }
  for (int i = count; i < 4; ++i) parts[i] = 0;
  return count >= 3;
}

// Gives "(none)" when the query fails or finds an empty value; parse_version never accepts that
// text, so a missing string still fails both string comparisons in wmain.
std::wstring query_string(const std::vector<BYTE>& record, const std::wstring& path) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(record.data(), path.c_str(), &value, &length) || value == nullptr || length == 0) {
    return L"(none)";
  }
  // The value points into record's buffer, so the record must still be alive here; the text is
  // copied up to its terminating null.
  return std::wstring(static_cast<const wchar_t*>(value));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Exit code 2 marks a usage error, apart from 1 for a file whose record is missing or does not
  // match.
  if (argc != 3) {
    std::fputs("usage: kestrav_version_record FILE VERSION\n", stderr);
    return 2;
  }
  WORD expected[4];
  if (!parse_version(argv[2], expected)) {
    std::fwprintf(stderr, L"FAIL: \"%ls\" is not a version of three or four numbers\n", argv[2]);
    return 2;
  }
  DWORD ignored = 0;
  // A size of 0 means the file has no record or could not be read, and GetLastError says which.
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) {
    std::fwprintf(stderr, L"FAIL: %ls has no version record (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  std::vector<BYTE> record(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, record.data())) {
    std::fwprintf(stderr, L"FAIL: cannot read the version record of %ls (error %lu)\n", argv[1],
                  GetLastError());
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_length = 0;
  // The root path "\\" yields the fixed part; the length and signature checks keep a short or
  // foreign block from being read as VS_FIXEDFILEINFO.
  if (!VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_length) ||
      fixed_length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
    std::fwprintf(stderr, L"FAIL: %ls: the version record has no fixed part\n", argv[1]);
    return 1;
  }
  const DWORD want_ms = (DWORD{expected[0]} << 16) | expected[1];
  const DWORD want_ls = (DWORD{expected[2]} << 16) | expected[3];
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT translations_length = 0;
  // The Translation value is an array of language and code-page pairs; only the first pair is used
  // below.
  if (!VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                      &translations_length) ||
      translations_length < sizeof(Translation)) {
    std::fwprintf(stderr, L"FAIL: %ls: the version record names no translation\n", argv[1]);
    return 1;
  }
  wchar_t block[64];
  // Each half is four lowercase hex digits: language 0x0409 and code page 0x04B0 give
  // \StringFileInfo\040904b0\.
  std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language,
                translations[0].code_page);
  const std::wstring file_version = query_string(record, std::wstring(block) + L"FileVersion");
  const std::wstring product_version = query_string(record, std::wstring(block) + L"ProductVersion");
  // Everything read is printed before any comparison, so a failing run still shows the actual
  // values.
  std::wprintf(L"%ls: file %u.%u.%u.%u, product %u.%u.%u.%u, strings \"%ls\" and \"%ls\" in %ls\n", argv[1],
               HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
               LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
               LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
               LOWORD(fixed->dwProductVersionLS), file_version.c_str(), product_version.c_str(), block);
  // All four checks run, so one run reports every mismatch rather than only the first.
  int failures = 0;
  if (fixed->dwFileVersionMS != want_ms || fixed->dwFileVersionLS != want_ls) {
    std::fwprintf(stderr, L"FAIL: the fixed file version is not %ls\n", argv[2]);
    ++failures;
  }
  if (fixed->dwProductVersionMS != want_ms || fixed->dwProductVersionLS != want_ls) {
    std::fwprintf(stderr, L"FAIL: the fixed product version is not %ls\n", argv[2]);
    ++failures;
  }
  if (file_version != argv[2]) {
    std::fwprintf(stderr, L"FAIL: the FileVersion string is not \"%ls\"\n", argv[2]);
    ++failures;
  }
  if (product_version != argv[2]) {
    std::fwprintf(stderr, L"FAIL: the ProductVersion string is not \"%ls\"\n", argv[2]);
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}

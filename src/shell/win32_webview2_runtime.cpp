#include "shell/win32_webview2_runtime.hpp"

#include <shlobj.h>
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "util/text.hpp"
#include "util/win32_error_text.hpp"

namespace kestrav::shell::win32 {
namespace {

namespace wv = kestrav::webview2;

constexpr wchar_t runtime_client_state_key[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

}  // namespace

std::optional<RuntimeVersion> runtime_version_of_folder(std::wstring_view folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.remove_suffix(1);
  const std::size_t slash = folder.find_last_of(L"\\/");
  const std::wstring_view name = slash == std::wstring_view::npos ? folder : folder.substr(slash + 1);
  RuntimeVersion version{};
  std::size_t part = 0;
  std::size_t digits = 0;
  unsigned long value = 0;
  for (const wchar_t c : name) {
    if (c >= L'0' && c <= L'9') {
      value = value * 10 + static_cast<unsigned long>(c - L'0');
      if (++digits > 9) return std::nullopt;
    } else if (c == L'.' && digits > 0 && part < 3) {
      version[part++] = static_cast<unsigned>(value);
      value = 0;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (part != 3 || digits == 0) return std::nullopt;
  version[3] = static_cast<unsigned>(value);
  return version;
}

Result<RuntimeLocation> find_runtime() {
  // Safe form: the program runs elevated, so only the machine-wide registration counts (HKLM is writable by
  // administrators only); the program's folder, the user's registry and the environment are not asked.
  wchar_t folder[MAX_PATH];
  DWORD bytes = sizeof(folder);
  const LSTATUS read = RegGetValueW(HKEY_LOCAL_MACHINE, runtime_client_state_key, L"EBWebView",
                                    RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, folder, &bytes);
  if (read != ERROR_SUCCESS) {
    return Error{"no machine-wide WebView2 Runtime is registered (" +
                 win32_error_text(static_cast<DWORD>(read)) + ")"};
  }
  std::wstring base(folder);
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  const std::optional<RuntimeVersion> version = runtime_version_of_folder(base);
  if (!version || *version < minimum_runtime_version) {
    return Error{"the registered WebView2 Runtime (" + wide_to_utf8(base) +
                 ") is not version 86.0.616.0 or newer"};
  }
  RuntimeLocation location{base + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", base};
  // A relative path would be searched for; only a full path names one file.
  if (base.size() < 3 || base[1] != L':' || (base[2] != L'\\' && base[2] != L'/') ||
      GetFileAttributesW(location.dll_path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Error{"the registered WebView2 Runtime has no " + wide_to_utf8(location.dll_path)};
  }
  return location;
}

// NOTE: the runtime's DLL is never freed: its threads may outlive every object the shell released, and it
// is loaded once per process.
Result<LoadedRuntime> load_runtime(const RuntimeLocation& location) {
  // Its own dependencies from its folder and System32 only, never from the program's folder or PATH.
  HMODULE module = LoadLibraryExW(location.dll_path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    return Error{"cannot load " + wide_to_utf8(location.dll_path) + ": " + win32_error_text(GetLastError())};
  }
  const auto create = reinterpret_cast<wv::CreateEnvironmentInternalFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, wv::create_environment_internal_export)));
  if (create == nullptr) return Error{"the WebView2 runtime lacks its entry point"};
  return LoadedRuntime{create};
}

std::wstring user_data_folder(const std::string& product_name) {
  wchar_t base[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) length = GetTempPathW(MAX_PATH, base);
  std::wstring folder(base, length);
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  folder += L"\\" + utf8_to_wide(product_name) + L"\\WebView2";
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);  // an existing folder is fine
  return folder;
}

bool is_webview2_variable(std::wstring_view name) {
  constexpr std::wstring_view prefix = L"WEBVIEW2_";
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::towupper(name[i]) != prefix[i]) return false;
  }
  return true;
}

void remove_webview2_variables() {
  std::vector<std::wstring> names;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // NAME=value entries, each ended by a null, the block by an empty one. Entries that start with '=' are
    // the shell's per-drive folders.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      const std::size_t equals = text.find(L'=', 1);
      if (equals != std::wstring_view::npos && is_webview2_variable(text.substr(0, equals))) {
        names.emplace_back(text.substr(0, equals));
      }
    }
    FreeEnvironmentStringsW(block);
  }
  for (const std::wstring& name : names) SetEnvironmentVariableW(name.c_str(), nullptr);
}

}  // namespace kestrav::shell::win32

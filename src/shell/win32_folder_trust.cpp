/*
 * Decides whether an elevated program's file and folders can be changed by anyone but SYSTEM,
 * Administrators and TrustedInstaller, by reading each place's owner and DACL. containing_folders
 * splits the program path into its folders, nearest first. find_unsafe_place reads each place
 * through the given SecurityReader and passes the descriptor to untrusted_writer, which weighs the
 * owner and then each allow entry against the rights that matter for that PathPart. A descriptor,
 * SID or entry that cannot be read is answered with Everyone, so doubt counts as unsafe.
 * create_admin_only_folder gives the program's own folders a descriptor that passes the same
 * check.
 */
#include "shell/win32_folder_trust.hpp"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <array>
#include <cstddef>

#include "util/text.hpp"
#include "util/win32_error_text.hpp"

namespace kestrav::shell::win32 {
namespace {

// NT SERVICE\TrustedInstaller, the owner of Windows' own folders.
constexpr wchar_t trusted_installer[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// Principals count as trusted only by an exact match of their SID strings.
constexpr std::array<std::wstring_view, 3> trusted_principals = {
    L"S-1-5-18",      // SYSTEM
    L"S-1-5-32-544",  // BUILTIN\Administrators
    trusted_installer,
};
// Returned wherever a descriptor, entry or SID cannot be read, so a failure reads as a place
// anyone may change.
constexpr wchar_t everyone[] = L"S-1-1-0";
// The next two are placeholders in entries; untrusted_writer replaces them with the descriptor's
// real owner.
constexpr wchar_t creator_owner[] = L"S-1-3-0";
constexpr wchar_t owner_rights[] = L"S-1-3-4";

// Rights that change the object as each part of the path is used (winnt.h: on a file FILE_WRITE_DATA 0x2
// and FILE_APPEND_DATA 0x4, on a folder the same bits are FILE_ADD_FILE and FILE_ADD_SUBDIRECTORY).
constexpr ACCESS_MASK security_rights = WRITE_DAC | WRITE_OWNER;
// The mask an allow entry must touch to matter. Every PathPart has a case, so the final return is
// reached only for a value outside the enum.
ACCESS_MASK changing_rights(PathPart part) {
  switch (part) {
    case PathPart::file:
      return FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | security_rights;
    case PathPart::folder:
      return FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | security_rights;
    case PathPart::ancestor:
      return FILE_DELETE_CHILD | DELETE | security_rights;
  }
  return security_rights;
}

// Every comparison here works on the string form; the text is copied into the returned string
// before OwnedLocalMemory frees the system's buffer.
std::wstring sid_text(PSID sid) {
  wchar_t* raw = nullptr;
  if (!ConvertSidToStringSidW(sid, &raw)) return everyone;  // unreadable: assume the worst
  const OwnedLocalMemory<wchar_t> text(raw);
  return text.get();
}

bool is_trusted(std::wstring_view sid) {
  for (const std::wstring_view trusted : trusted_principals) {
    if (sid == trusted) return true;
  }
  return false;
}

// The SID an allow entry grants to, or null for an entry that grants nothing (deny, audit, unknown).
PSID granted_sid(const ACE_HEADER* ace) {
  // Where the SID starts depends on the entry's layout, so each allow type is handled by its own
  // structure; the caller skips null.
  switch (ace->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:  // a condition may hold: counted as granted
      // For plain allow entries, SidStart is the first DWORD of the SID itself.
      return const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace)->SidStart);
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
      // NOTE: the two GUIDs are there only when their flags say so; the SID follows what is there.
      const auto* object = reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(ace);
      // The SID follows whichever optional GUIDs are present: with only ACE_OBJECT_TYPE_PRESENT
      // set, it starts 16 bytes after ObjectType.
      auto* at = reinterpret_cast<const BYTE*>(&object->ObjectType);
      if ((object->Flags & ACE_OBJECT_TYPE_PRESENT) != 0) at += sizeof(GUID);
      if ((object->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) != 0) at += sizeof(GUID);
      return const_cast<BYTE*>(at);
    }
    default:
      return nullptr;
  }
}

bool is_drive_letter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The length of the path's root ("C:\\" or "\\\\server\\share\\"), or 0.
std::size_t root_length(std::wstring_view path) {
  // "C:\x" yields 3; a drive-relative "C:x" lacks the backslash and yields 0.
  if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == L':' && path[2] == L'\\') return 3;
  // For \\srv\share\a, the server ends at index 5 and the share at 11, giving 12; an empty server
  // or share name, or a share with no closing backslash, yields 0.
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
    const std::size_t server_end = path.find(L'\\', 2);
    if (server_end == std::wstring_view::npos || server_end == 2) return 0;
    const std::size_t share_end = path.find(L'\\', server_end + 1);
    if (share_end == server_end + 1) return 0;
    return share_end == std::wstring_view::npos ? 0 : share_end + 1;
  }
  return 0;
}

}  // namespace

std::optional<std::wstring> untrusted_writer(PSECURITY_DESCRIPTOR descriptor, PathPart part) {
  // The owner is weighed before any entry is read, so an untrusted owner ends the check at once.
  if (descriptor == nullptr || !IsValidSecurityDescriptor(descriptor)) return std::wstring(everyone);
  PSID owner_sid = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner_sid, &defaulted) || owner_sid == nullptr) {
    return std::wstring(everyone);
  }
  const std::wstring owner = sid_text(owner_sid);
  if (!is_trusted(owner)) return owner;

  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return std::wstring(everyone);
  if (!present || dacl == nullptr) return std::wstring(everyone);  // no DACL: no restriction at all

  // Generic bits in an entry are expanded into specific file rights before masking, so an entry
  // granting GENERIC_ALL matches every changing right.
  GENERIC_MAPPING file_mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                  FILE_ALL_ACCESS};
  const ACCESS_MASK changing = changing_rights(part);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return std::wstring(everyone);
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // for children, not for this object
    const PSID sid = granted_sid(header);
    if (sid == nullptr) continue;
    // Allow entries of every type keep the mask right after the header.
    ACCESS_MASK mask = *reinterpret_cast<const ACCESS_MASK*>(header + 1);
    MapGenericMask(&mask, &file_mapping);
    // An entry that grants Users only FILE_ADD_FILE matters for a folder, but not for an ancestor,
    // whose changing rights leave that bit out.
    if ((mask & changing) == 0) continue;
    std::wstring principal = sid_text(sid);
    // The owner is already known to be trusted here, so such entries never make a place unsafe.
    if (principal == creator_owner || principal == owner_rights) principal = owner;
    // The first untrusted grant in DACL order is the answer; later entries are not read.
    if (!is_trusted(principal)) return principal;
  }
  return std::nullopt;
}

// Normalising first lets the loop split on one separator: \\?\C:\a\b.exe and C:/a/b.exe both
// become C:\a\b.exe.
std::vector<std::wstring> containing_folders(std::wstring_view raw) {
  std::wstring path(raw);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    // \\?\UNC\srv\share\x drops its 8-character prefix and gets back the leading two backslashes.
    path = L"\\\\" + path.substr(8);
  } else if (path.starts_with(L"\\\\?\\")) {
    path = path.substr(4);
  }
  const std::size_t root = root_length(path);
  std::vector<std::wstring> folders;
  if (root == 0) return folders;
  while (path.size() > root && path.back() == L'\\') path.pop_back();
  // Each pass cuts at the last backslash, never below the root, and strips doubled separators:
  // C:\a\b.exe gives C:\a and then C:\, so the root is always the last folder.
  while (path.size() > root) {
    const std::size_t slash = path.find_last_of(L'\\');
    path.resize(slash < root ? root : slash);
    while (path.size() > root && path.back() == L'\\') path.pop_back();
    folders.push_back(path);
  }
  return folders;
}

Result<OwnedSecurityDescriptor> read_security(const std::wstring& path) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  const DWORD read = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, nullptr, nullptr, &raw);
  // The descriptor is owned before the status is checked, so whatever the call allocated is freed
  // on the failure path too.
  OwnedSecurityDescriptor descriptor(raw);
  if (read != ERROR_SUCCESS) return Error{"GetNamedSecurityInfoW failed: " + win32_error_text(read)};
  return descriptor;
}

std::optional<UnsafePlace> find_unsafe_place(std::wstring_view program, const SecurityReader& read) {
  const std::vector<std::wstring> folders = containing_folders(program);
  // A relative path has no folders to check, so it is refused outright.
  if (folders.empty()) return UnsafePlace{std::wstring(program), L"", "not a full path"};
  const auto check = [&read](const std::wstring& path, PathPart part) -> std::optional<UnsafePlace> {
    const Result<OwnedSecurityDescriptor> descriptor = read(path);
    // A place whose security cannot be read ends the walk as unsafe, with the reader's error and
    // no writer.
    if (!descriptor.ok()) return UnsafePlace{path, L"", descriptor.error()};
    if (std::optional<std::wstring> writer = untrusted_writer(descriptor.value().get(), part)) {
      return UnsafePlace{path, std::move(*writer), ""};
    }
    return std::nullopt;
  };
  if (auto unsafe = check(folders.front(), PathPart::folder)) return unsafe;
  // The file is judged by its own full path, with the rights that matter for the program's bytes.
  if (auto unsafe = check(std::wstring(program), PathPart::file)) return unsafe;
  for (std::size_t i = 1; i < folders.size(); ++i) {
    if (auto unsafe = check(folders[i], PathPart::ancestor)) return unsafe;
  }
  return std::nullopt;
}

std::wstring unsafe_place_message(const std::wstring& product, const UnsafePlace& place) {
  // The literal is used only when the lookup fails; CoTaskMemFree runs either way, and does
  // nothing for null.
  std::wstring program_files = L"C:\\Program Files";
  wchar_t* known = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &known))) program_files = known;
  CoTaskMemFree(known);
  // An empty writer marks a read failure, so the message explains why the check failed instead of
  // naming an account.
  const std::wstring why =
      place.writer.empty()
          ? L"Who may change " + place.path + L" could not be read (" + utf8_to_wide(place.read_error) + L")."
          : place.path + L" can be changed by " + account_name(place.writer) +
                L" without administrator rights.";
  return product +
         L" runs as administrator, so it does not start from a place that other users can change.\n\n" + why +
         L"\n\nUnpack " + product + L" into a folder under " + program_files +
         L"\\ as administrator, or install it with its setup program, and start it from there.";
}

std::wstring program_path() {
  // NOTE: GetModuleFileNameW truncates silently; a full buffer means the path may be longer.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // The buffer doubles from MAX_PATH: a 300-character path fills all 260 characters, so the
    // buffer grows to 520, and the second call returns 300, which is below the size.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool process_is_elevated() {
  HANDLE raw = nullptr;
  // A token that cannot be opened or queried counts as elevated, so the places are checked rather
  // than skipped.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return true;
  const OwnedHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size)) return true;
  return elevation.TokenIsElevated != 0;
}

bool places_are_checked() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  return !wine && process_is_elevated();
}

std::wstring account_name(const std::wstring& sid) {
  PSID raw = nullptr;
  // Any failure of the conversion or of the lookup falls back to the SID string, so a message
  // always names something.
  if (!ConvertStringSidToSidW(sid.c_str(), &raw)) return sid;
  const OwnedLocalMemory<void> owned(raw);
  wchar_t name[256];
  wchar_t domain[256];
  // The lengths are in characters; a longer name or domain makes the lookup fail, and the SID is
  // shown instead.
  DWORD name_length = 256;
  DWORD domain_length = 256;
  SID_NAME_USE use{};
  if (!LookupAccountSidW(nullptr, raw, name, &name_length, domain, &domain_length, &use)) return sid;
  // Names without a domain come back bare, without a leading backslash.
  return domain_length > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
}

OwnedSecurityDescriptor admin_only_descriptor() {
  // O: owner Administrators; D:P protected DACL; OICI every file and folder inside inherits the entries.
  PSECURITY_DESCRIPTOR raw = nullptr;
  // The conversion's result is not checked here; a failure leaves raw null, which callers see
  // through the descriptor's bool test.
  ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                       SDDL_REVISION_1, &raw, nullptr);
  return OwnedSecurityDescriptor(raw);
}

Status create_admin_only_folder(const std::wstring& path) {
  const OwnedSecurityDescriptor descriptor = admin_only_descriptor();
  if (!descriptor)
    return Error{"cannot build the folder's security descriptor: " + win32_error_text(GetLastError())};
  // The descriptor applies only when the folder is newly created; the handle is not inheritable.
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  if (CreateDirectoryW(path.c_str(), &attributes)) return Status::success();
  const DWORD failure = GetLastError();
  // Only an existing path gets past here without being created; any other failure is reported with
  // its system error text.
  if (failure != ERROR_ALREADY_EXISTS) {
    return Error{"cannot create " + wide_to_utf8(path) + ": " + win32_error_text(failure)};
  }
  // Where places are not checked, an existing folder is accepted as it is.
  if (!places_are_checked()) return Status::success();
  const Result<OwnedSecurityDescriptor> existing = read_security(path);
  if (!existing.ok()) return Error{"cannot check " + wide_to_utf8(path) + ": " + existing.error()};
  // An existing folder is judged as a folder, so adding entries counts as well as deleting them.
  if (const std::optional<std::wstring> writer = untrusted_writer(existing.value().get(), PathPart::folder)) {
    return Error{wide_to_utf8(path) + " can be changed by " + wide_to_utf8(account_name(*writer)) +
                 " without administrator rights"};
  }
  return Status::success();
}

}  // namespace kestrav::shell::win32

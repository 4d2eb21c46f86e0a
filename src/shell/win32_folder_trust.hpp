// Whether a place on disk is out of reach of everyone but administrators, for a program that runs elevated:
// the program file, the folder it runs from and the folders above it, and the folders it keeps data in.
// An elevated program that runs from, or loads from, a place an unelevated process can change would run that
// process's code as administrator. Read from the places' security descriptors; Windows-only.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/win32_handles.hpp"

namespace kestrav::shell::win32 {

// A self-relative security descriptor the system allocated (GetNamedSecurityInfoW, the SDDL conversions).
using OwnedSecurityDescriptor = OwnedLocalMemory<void>;

// What a change of the object would mean depends on where it stands on the path to the program:
enum class PathPart {
  file,      // the program itself: writing its bytes, deleting or renaming it
  folder,    // the folder it runs from or keeps data in: adding or removing entries, renaming it
  ancestor,  // a folder above: removing or renaming an entry (adding one beside the path changes nothing)
};

// The SID ("S-1-5-32-545") of the first principal other than SYSTEM, Administrators and TrustedInstaller
// that `descriptor` lets change the object as `part` says, or changing its security (WRITE_DAC,
// WRITE_OWNER); nothing when there is none. An owner outside those three counts (an owner may always
// rewrite the DACL), CREATOR OWNER and OWNER RIGHTS entries stand for the owner, and a missing or null DACL
// lets everyone ("S-1-1-0") do everything. Deny entries are not weighed: where one would hold back an allow
// entry, the answer is still the allowed principal (the check errs towards refusing).
std::optional<std::wstring> untrusted_writer(PSECURITY_DESCRIPTOR descriptor, PathPart part);

// The folders that hold `path`, nearest first, down to its root ("C:\\", "\\\\server\\share\\"); "\\\\?\\"
// forms are read as their plain ones and '/' as '\\'. Empty for a path without a root.
std::vector<std::wstring> containing_folders(std::wstring_view path);

// A place someone other than an administrator can change, or whose security could not be read.
struct UnsafePlace {
  std::wstring path;
  std::wstring writer;     // the principal's SID, from untrusted_writer; empty when `read_error` says why
  std::string read_error;  // empty when `writer` is set
};

// Reads a place's owner and DACL: read_security below, or a stand-in in the tests.
using SecurityReader = std::function<Result<OwnedSecurityDescriptor>(const std::wstring& path)>;
Result<OwnedSecurityDescriptor> read_security(const std::wstring& path);

// The first unsafe place of the program's: its folder, the file itself, then each folder above, nearest
// first.
std::optional<UnsafePlace> find_unsafe_place(std::wstring_view program, const SecurityReader& read);

// What the user is told when `product` will not start because of `place`: the place, who could change it
// (account_name), and where to put the program instead.
std::wstring unsafe_place_message(const std::wstring& product, const UnsafePlace& place);

// The full path of the running program's file.
std::wstring program_path();

// True unless the process token says it is not elevated (when that cannot be read, it is taken to be).
bool process_is_elevated();

// Whether the places the program uses are checked at all: only in an elevated process, and not under Wine.
// NOTE: Wine (8.0, measured) builds every file's descriptor from its Unix mode, owned by the Unix user with
// full control, and keeps none it is given (SetNamedSecurityInfoW succeeds and changes nothing): every
// place would be refused. There the Unix permissions decide who may change a file. The test cannot be
// steered on Windows: it asks System32's ntdll.dll for Wine's own export.
bool places_are_checked();

// "BUILTIN\\Users", "PC\\name": the account a SID names, for messages; the SID itself when unknown.
std::wstring account_name(const std::wstring& sid);

// The descriptor folders the program creates for itself get: owned by Administrators, full control for
// SYSTEM and Administrators and no one else, protected from what the parent would pass on.
OwnedSecurityDescriptor admin_only_descriptor();

// Creates `path` (its parent must exist) with admin_only_descriptor, or checks the one already there as a
// folder (when places_are_checked()): an error names the principal that could change it.
Status create_admin_only_folder(const std::wstring& path);

}  // namespace kestrav::shell::win32

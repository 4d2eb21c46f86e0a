// Who besides administrators could change the places an elevated Kestrav runs from, decided from security
// descriptors written as SDDL. The real places' descriptors are those Windows 10 and 11 give them
// ((Get-Acl PATH).Sddl on a fresh installation; user SIDs made up). Wine keeps no file security of its own
// (win32_folder_trust.hpp), so the decisions are tested here on descriptors, and the walk along a path with
// a stand-in reader.
// <sddl.h> needs the types of <windows.h> first.
// clang-format off
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32_folder_trust.hpp"
#include "util/text.hpp"

namespace kestrav::shell::win32 {
namespace {

constexpr wchar_t user[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";  // an administrator's own SID
constexpr wchar_t authenticated_users[] = L"S-1-5-11";
constexpr wchar_t users[] = L"S-1-5-32-545";

// C:\Program Files: TrustedInstaller's, Users and app packages read and execute.
constexpr wchar_t program_files[] =
    L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
    L"D:PAI(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)"
    L"(A;CIIO;GA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)(A;;0x1301bf;;;SY)"
    L"(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)"
    L"(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)(A;;0x1200a9;;;S-1-15-2-2)"
    L"(A;OICIIO;GXGR;;;S-1-15-2-2)";
// The kestrav folder as the installer leaves it (icacls /inheritance:r /grant:r, kestrav.nsi), and what its
// files inherit from it.
constexpr wchar_t installed_folder[] = L"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
constexpr wchar_t installed_file[] = L"O:BAD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;ID;0x1200a9;;;BU)";
// C:\: Authenticated Users may add folders to it (LC: FILE_ADD_SUBDIRECTORY), and get Modify in them.
constexpr wchar_t drive_root[] =
    L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
    L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)";
// A folder an administrator made under C:\ (C:\Tools): inherited Modify (0x1301bf) for Authenticated Users.
constexpr wchar_t made_under_root[] =
    L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)"
    L"(A;OICIIOID;SDGXGWGR;;;AU)";
// C:\ProgramData: Users may add files and folders (DCLCRPCR: 0x116) to it and to every folder below.
constexpr wchar_t program_data[] =
    L"O:SYD:PAI(A;OICIIO;FA;;;CO)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;CI;DCLCRPCR;;;BU)";

std::wstring downloads() {
  return L"O:" + std::wstring(user) + L"D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;" + user +
         L")";
}

OwnedSecurityDescriptor descriptor(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  EXPECT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw, nullptr))
      << wide_to_utf8(sddl);
  return OwnedSecurityDescriptor(raw);
}

std::string text(const std::optional<std::wstring>& sid) {
  return sid ? wide_to_utf8(*sid) : "nobody";
}

TEST(FolderTrust, WhoElseCanChangeAPlaceDependsOnItsPartOfThePath) {
  struct Case {
    const char* name;
    std::wstring sddl;
    PathPart part;
    std::optional<std::wstring> writer;
  };
  const std::wstring admins_only = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  const std::vector<Case> cases = {
      {"Program Files, as a folder above", program_files, PathPart::ancestor, std::nullopt},
      {"Program Files, as the program's folder", program_files, PathPart::folder, std::nullopt},
      {"the installed folder", installed_folder, PathPart::folder, std::nullopt},
      {"the installed program", installed_file, PathPart::file, std::nullopt},
      // Adding a folder beside the path changes nothing on it; adding files beside the program does.
      {"C:\\ as a folder above", drive_root, PathPart::ancestor, std::nullopt},
      {"C:\\ as the program's folder", drive_root, PathPart::folder, authenticated_users},
      {"a folder made under C:\\, as the program's folder", made_under_root, PathPart::folder,
       authenticated_users},
      // Modify holds DELETE: C:\Tools can be renamed away and a new one made in its place.
      {"a folder made under C:\\, as a folder above", made_under_root, PathPart::ancestor,
       authenticated_users},
      {"ProgramData as a folder above", program_data, PathPart::ancestor, std::nullopt},
      {"ProgramData as the program's folder", program_data, PathPart::folder, users},
      // The common case the check exists for: an administrator's own unelevated programs run as this SID.
      {"the user's Downloads", downloads(), PathPart::folder, user},
      {"a user's file in an admin-only folder", L"O:" + std::wstring(user) + L"D:P(A;;FA;;;BA)",
       PathPart::file, user},
      {"admin-only with CREATOR OWNER for children", admins_only + L"(A;OICIIO;FA;;;CO)", PathPart::folder,
       std::nullopt},
      {"an effective CREATOR OWNER entry is the owner's", L"O:BAD:P(A;;FA;;;CO)", PathPart::folder,
       std::nullopt},
      {"an inherit-only entry for users is not the folder's own", admins_only + L"(A;OICIIO;FA;;;BU)",
       PathPart::folder, std::nullopt},
      {"generic write for users", admins_only + L"(A;;GW;;;BU)", PathPart::folder, users},
      {"generic all for users, as a folder above", admins_only + L"(A;;GA;;;BU)", PathPart::ancestor, users},
      {"write DAC alone", admins_only + L"(A;;WD;;;AU)", PathPart::ancestor, authenticated_users},
      {"take ownership alone", admins_only + L"(A;;WO;;;AU)", PathPart::file, authenticated_users},
      {"delete a child", admins_only + L"(A;;0x40;;;BU)", PathPart::ancestor, users},
      {"read, execute and write attributes", admins_only + L"(A;;0x1201a9;;;BU)", PathPart::file,
       std::nullopt},
      {"write data to the program", admins_only + L"(A;;0x2;;;BU)", PathPart::file, users},
      // Deny entries are not weighed: the check errs towards refusing.
      {"a deny entry before the allow entry", L"O:BAD:P(D;;FA;;;BU)(A;;FA;;;BU)(A;;FA;;;BA)",
       PathPart::folder, users},
      {"no DACL at all", L"O:BA", PathPart::folder, L"S-1-1-0"},
      {"an empty DACL", L"O:BAD:P", PathPart::folder, std::nullopt},
      {"no owner", L"D:P(A;;FA;;;BA)", PathPart::folder, L"S-1-1-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OwnedSecurityDescriptor sd = descriptor(c.sddl);
    ASSERT_TRUE(sd);
    EXPECT_EQ(text(untrusted_writer(sd.get(), c.part)), text(c.writer));
  }
}

// NOTE: Wine's SDDL reader makes "D:NO_ACCESS_CONTROL" an empty DACL, not the null one Windows makes: the
// null DACL is built here.
TEST(FolderTrust, ANullDaclLetsEveryoneChangeEverything) {
  SECURITY_DESCRIPTOR sd{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(admins);
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&sd, admins, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
  EXPECT_EQ(text(untrusted_writer(&sd, PathPart::ancestor)), "S-1-1-0");
}

TEST(FolderTrust, ContainingFoldersRunDownToTheRoot) {
  struct Case {
    std::wstring path;
    std::vector<std::wstring> folders;
  };
  const std::vector<Case> cases = {
      {L"C:\\Program Files\\Kestrav\\kestrav.exe",
       {L"C:\\Program Files\\Kestrav", L"C:\\Program Files", L"C:\\"}},
      {L"C:\\kestrav.exe", {L"C:\\"}},
      {L"c:/tools/kestrav/kestrav.exe", {L"c:\\tools\\kestrav", L"c:\\tools", L"c:\\"}},
      {L"C:\\Tools\\\\kestrav\\", {L"C:\\Tools", L"C:\\"}},
      {L"\\\\?\\C:\\Tools\\kestrav.exe", {L"C:\\Tools", L"C:\\"}},
      {L"\\\\server\\share\\kestrav\\kestrav.exe", {L"\\\\server\\share\\kestrav", L"\\\\server\\share\\"}},
      {L"\\\\?\\UNC\\server\\share\\kestrav.exe", {L"\\\\server\\share\\"}},
      {L"kestrav.exe", {}},
      {L"\\kestrav\\kestrav.exe", {}},
      {L"\\\\server\\kestrav.exe", {}},
      {L"\\\\?\\Volume{0f4c9a43-0000-0000-0000-100000000000}\\kestrav.exe", {}},
      {L"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wide_to_utf8(c.path));
    EXPECT_EQ(containing_folders(c.path), c.folders);
  }
}

// The walk from the program to its root, with descriptors from a table instead of the disk.
TEST(FolderTrust, TheFirstPlaceOthersCanChangeOnTheWayToTheProgram) {
  using Places = std::map<std::wstring, std::wstring>;  // path -> SDDL; a missing path cannot be read
  struct Case {
    const char* name;
    std::wstring program;
    Places places;
    std::optional<std::wstring> unsafe_path;
    std::wstring writer;  // empty: the place could not be read
  };
  const Places installed = {{L"C:\\Program Files\\Kestrav\\kestrav.exe", installed_file},
                            {L"C:\\Program Files\\Kestrav", installed_folder},
                            {L"C:\\Program Files", program_files},
                            {L"C:\\", drive_root}};
  Places tools = installed;
  tools.insert({{L"C:\\Tools\\Kestrav\\kestrav.exe", installed_file},
                {L"C:\\Tools\\Kestrav", installed_folder},
                {L"C:\\Tools", made_under_root}});
  Places writable_program = installed;
  writable_program[L"C:\\Program Files\\Kestrav\\kestrav.exe"] =
      std::wstring(installed_file) + L"(A;;0x2;;;BU)";
  Places unreadable_root = installed;
  unreadable_root.erase(L"C:\\");
  const std::wstring unpacked = L"C:\\Users\\me\\Downloads\\kestrav-0.1.1";
  const Places zip = {{unpacked + L"\\kestrav.exe", downloads()},
                      {unpacked, downloads()},
                      {L"C:\\Users\\me\\Downloads", downloads()},
                      {L"C:\\Users\\me", downloads()},
                      {L"C:\\Users", program_files},
                      {L"C:\\", drive_root}};
  const std::vector<Case> cases = {
      {"installed under Program Files", L"C:\\Program Files\\Kestrav\\kestrav.exe", installed, std::nullopt,
       L""},
      {"unpacked in Downloads", unpacked + L"\\kestrav.exe", zip, unpacked, user},
      {"a protected folder in a C:\\Tools that others may rename", L"C:\\Tools\\Kestrav\\kestrav.exe", tools,
       L"C:\\Tools", authenticated_users},
      {"a program file users may write", L"C:\\Program Files\\Kestrav\\kestrav.exe", writable_program,
       L"C:\\Program Files\\Kestrav\\kestrav.exe", users},
      {"a root that cannot be read", L"C:\\Program Files\\Kestrav\\kestrav.exe", unreadable_root, L"C:\\",
       L""},
      {"a path without a root", L"kestrav.exe", installed, L"kestrav.exe", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SecurityReader read = [&c](const std::wstring& path) -> Result<OwnedSecurityDescriptor> {
      const auto found = c.places.find(path);
      if (found == c.places.end()) return Error{"no such place: " + wide_to_utf8(path)};
      return descriptor(found->second);
    };
    const std::optional<UnsafePlace> unsafe = find_unsafe_place(c.program, read);
    ASSERT_EQ(unsafe.has_value(), c.unsafe_path.has_value());
    if (!unsafe) continue;
    EXPECT_EQ(wide_to_utf8(unsafe->path), wide_to_utf8(*c.unsafe_path));
    EXPECT_EQ(wide_to_utf8(unsafe->writer), wide_to_utf8(c.writer));
    EXPECT_EQ(unsafe->read_error.empty(), !c.writer.empty()) << unsafe->read_error;
  }
}

TEST(FolderTrust, TheMessageSaysWhereWhoAndWhereToPutTheProgram) {
  const std::wstring message = unsafe_place_message(
      L"Orvan Kestrav", UnsafePlace{L"C:\\Users\\me\\Downloads\\kestrav-0.1.1", users, ""});
  EXPECT_TRUE(message.starts_with(L"Orvan Kestrav runs as administrator")) << wide_to_utf8(message);
  EXPECT_NE(message.find(L"C:\\Users\\me\\Downloads\\kestrav-0.1.1 can be changed by BUILTIN\\Users without "
                         L"administrator rights."),
            std::wstring::npos)
      << wide_to_utf8(message);
  EXPECT_NE(message.find(L"under C:\\Program Files\\ as administrator"), std::wstring::npos)
      << wide_to_utf8(message);

  const std::wstring unreadable =
      unsafe_place_message(L"Orvan Kestrav", UnsafePlace{L"C:\\", L"", "GetNamedSecurityInfoW failed"});
  EXPECT_NE(unreadable.find(L"Who may change C:\\ could not be read (GetNamedSecurityInfoW failed)."),
            std::wstring::npos)
      << wide_to_utf8(unreadable);
}

// The folders the program makes for itself: administrators and SYSTEM only, nothing inherited.
TEST(FolderTrust, FoldersTheProgramCreatesAreForAdministratorsOnly) {
  const OwnedSecurityDescriptor sd = admin_only_descriptor();
  ASSERT_TRUE(sd);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd.get(), &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the parent's entries are not inherited";
  for (const PathPart part : {PathPart::file, PathPart::folder, PathPart::ancestor}) {
    EXPECT_EQ(text(untrusted_writer(sd.get(), part)), "nobody");
  }
  // Users may not even read it: the runtime keeps the page's storage there.
  wchar_t* raw = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.get(), SDDL_REVISION_1,
                                                                   DACL_SECURITY_INFORMATION, &raw, nullptr));
  const OwnedLocalMemory<wchar_t> sddl(raw);
  EXPECT_EQ(std::wstring(sddl.get()), L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");

  // Under Wine the descriptor is not kept, but the folder is made, and made again is no failure.
  wchar_t temp[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp, length) + L"kestrav-admin-only-test";
  RemoveDirectoryW(folder.c_str());
  const Status created = create_admin_only_folder(folder);
  EXPECT_TRUE(created.ok()) << created.error();
  EXPECT_NE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0U);
  const Status again = create_admin_only_folder(folder);
  EXPECT_TRUE(again.ok()) << again.error();
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace kestrav::shell::win32

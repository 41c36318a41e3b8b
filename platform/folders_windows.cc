// The known folders, from shell32 at run time.
#include "platform/system_windows.h"

#include <cwchar>

#include "platform/folders_windows.h"

namespace lanvela::platform {

namespace {

using SHGetKnownFolderPathFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
using CoTaskMemFreeFn = void(WINAPI*)(LPVOID);

// FOLDERID_Desktop and FOLDERID_RoamingAppData.
constexpr GUID kDesktopFolder = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
constexpr GUID kRoamingAppDataFolder = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
// KF_FLAG_DONT_VERIFY: the path the user's settings give, whether or not
// the folder is there (the callers ask).
constexpr DWORD kFolderAsSet = 0x00004000;

// The known folder's path; "" when the shell cannot say.
std::string knownFolder(const GUID& id) {
  static const SHGetKnownFolderPathFn known_folder_path =
      systemFunction<SHGetKnownFolderPathFn>(L"shell32.dll", "SHGetKnownFolderPath");
  static const CoTaskMemFreeFn free_task_memory =
      systemFunction<CoTaskMemFreeFn>(L"ole32.dll", "CoTaskMemFree");
  if (known_folder_path == nullptr) return {};
  PWSTR path = nullptr;
  const HRESULT hr = known_folder_path(id, kFolderAsSet, nullptr, &path);
  std::string folder;
  if (SUCCEEDED(hr) && path != nullptr) folder = narrow(path, std::wcslen(path));
  // The shell's memory, freed by its allocator (left when that is missing).
  if (path != nullptr && free_task_memory != nullptr) free_task_memory(path);
  return folder;
}

}  // namespace

std::string desktopFolder() { return knownFolder(kDesktopFolder); }

std::string roamingAppDataFolder() { return knownFolder(kRoamingAppDataFolder); }

}  // namespace lanvela::platform

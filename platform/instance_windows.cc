#include "platform/system_windows.h"

#include <algorithm>
#include <cstring>

#include "platform/instance_windows.h"

namespace lanvela::platform {

namespace {

constexpr const wchar_t* kStartMutex = L"Local\\Lanvela.start";
constexpr const wchar_t* kPageBlock = L"Local\\Lanvela.page";
constexpr DWORD kPageBlockSize = 4096;
// A start that waits longer goes on as an instance of its own.
constexpr DWORD kStartWaitMs = 15000;

}  // namespace

std::optional<std::string> SingleInstance::running() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kStartMutex);
  if (mutex != nullptr) {
    DWORD w = WaitForSingleObject(mutex, kStartWaitMs);
    if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) {
      start_mutex_ = mutex;
    } else {
      CloseHandle(mutex);
    }
  }
  std::optional<std::string> url;
  if (HANDLE block = OpenFileMappingW(FILE_MAP_READ, FALSE, kPageBlock)) {
    if (const void* view = MapViewOfFile(block, FILE_MAP_READ, 0, 0, kPageBlockSize)) {
      const char* text = static_cast<const char*>(view);
      size_t len = 0;
      while (len < kPageBlockSize && text[len] != '\0') ++len;
      if (len > 0) url = std::string(text, len);
      UnmapViewOfFile(view);
    }
    CloseHandle(block);
  }
  if (url) releaseStartMutex();
  return url;
}

void SingleInstance::announce(const std::string& url) {
  // Never closed: the block goes with the process.
  HANDLE block = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    kPageBlockSize, kPageBlock);
  if (block != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) {
    if (void* view = MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, kPageBlockSize)) {
      std::memcpy(view, url.data(), std::min<size_t>(url.size(), kPageBlockSize - 1));
      UnmapViewOfFile(view);
    }
  }
  releaseStartMutex();
}

void SingleInstance::releaseStartMutex() {
  if (start_mutex_ == nullptr) return;
  ReleaseMutex(start_mutex_);
  CloseHandle(start_mutex_);
  start_mutex_ = nullptr;
}

}  // namespace lanvela::platform

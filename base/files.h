// Files and folders named by UTF-8 text: the one conversion between text and
// paths, folder creation, whole-file writes with the system's error text,
// and the byte-order mark of the text files written for the technician.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace lanvela {

inline constexpr std::string_view kBOM = "\xEF\xBB\xBF";

inline constexpr auto kFolderPerms = static_cast<std::filesystem::perms>(0755);
inline constexpr auto kFilePerms = static_cast<std::filesystem::perms>(0644);

// Paths are UTF-8 text everywhere in the program; std::filesystem would
// read a narrow string in the system's code page on Windows.
std::filesystem::path pathOf(const std::string& utf8);
std::string textOf(const std::filesystem::path& p);

// dir joined with name, both UTF-8 text.
std::string joinPath(const std::string& dir, const std::string& name);

// Creates dir and its missing parents, each with kFolderPerms; an existing
// folder is reused. On failure *failed is the path that could not be made.
std::error_code makeDirs(const std::filesystem::path& dir,
                         std::filesystem::path* failed);

// Creates or replaces the file whole; a file that did not exist gets perms.
std::error_code writeWhole(const std::filesystem::path& file,
                           const std::string& bytes,
                           std::filesystem::perms perms = kFilePerms);

// writeWhole for a UTF-8 path: "" on success, else the path and the
// system's error text.
std::string writeWholeFile(const std::string& path, const std::string& bytes);

}  // namespace lanvela

// Paths named by UTF-8 text, replacing a file by another in one step, and
// the lengths of path the system's file calls take.
// The conversions never throw, whatever the bytes: std::filesystem's own
// conversion of a UTF-8 string throws on Windows when the text is not valid
// UTF-8, and on POSIX the bytes are the path.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace lanvela::platform {

// The native path named by utf8. Windows: UTF-16, every byte that starts
// no valid sequence becoming one U+FFFD. POSIX: the bytes as they stand.
std::filesystem::path pathFromUtf8(std::string_view utf8);

// The text of a native path. Windows: UTF-8, every unpaired surrogate
// becoming U+FFFD. POSIX: the bytes as they stand, so a path read from the
// system and turned back names the same file.
std::string utf8FromPath(const std::filesystem::path& p);

// Puts the file from in the place of to, replacing a file there in one step
// (rename on POSIX; MoveFileExW with MOVEFILE_REPLACE_EXISTING on Windows).
// On failure nothing has moved and the system's error is returned; its
// message() is UTF-8 text. On Windows a refusal while another thread or
// process replaces or holds the file is tried again for up to two seconds.
std::error_code replaceFile(const std::filesystem::path& from,
                            const std::filesystem::path& to);

// Whether the system's file calls take a folder at dir and a file named name
// in it (both UTF-8; dir as it will be given to them). Windows: the folder
// within 247 UTF-16 units (CreateDirectoryW's 248 with the terminating
// zero), the file's path within 259 (MAX_PATH with its zero), every part of
// either within 255. POSIX: every part within 255 bytes, the file's path
// within PATH_MAX with its zero. Pure: nothing is asked of the system.
bool pathFits(std::string_view dir, std::string_view name);

// The longest start of the UTF-8 text, cut at a code point boundary, that
// fits takes; fits takes every start of a text it takes. "" when it takes
// no start but the empty one (which it is not asked about).
std::string_view longestFitting(std::string_view text,
                                const std::function<bool(std::string_view)>& fits);

}  // namespace lanvela::platform

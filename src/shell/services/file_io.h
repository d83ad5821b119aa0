// The program's own files (settings, window state): safe whole-file reads and
// atomic whole-file writes that keep a symbolic link in place.
//
// Thread safety: safe from any thread; two writers of the same path each
// replace the file whole (the last rename wins).
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

#include "util/result.h"

namespace tl::shell::services {

// Far above any settings document a person writes (prompt texts included); a file
// larger than this is none of ours and is refused before it is read whole.
inline constexpr size_t kOwnFileMaxBytes = 16 * 1024 * 1024;

// Why one of our own files could not be read.
struct ReadProblem {
  enum class Kind { None, Missing, System, NotRegular, TooLarge };
  Kind kind = Kind::None;
  int os_error = 0;  // Missing and System: the system's error number
};

// The file's bytes; the error text names the path and the system's reason.
// `missing` (when given) is set when the file does not exist. Reads whatever the
// path names, without a limit: for files of the system (/proc), not for our own.
Result<std::string> read_file(const std::string& path, bool* missing = nullptr);

// Reads one of the program's own files: only a regular file (symbolic links
// followed), at most `cap` bytes, and never with a call that can block: a FIFO,
// a device or a folder (System, EISDIR) is refused before it is opened. A path that
// names nothing (a dangling link included) is Missing. The error text is
// "{path}: {reason}".
Result<std::string> read_own_file(const std::string& path, ReadProblem* problem = nullptr,
                                  size_t cap = kOwnFileMaxBytes);

// The file a path names once its symbolic links are followed: a chain of links,
// each relative target taken against the folder of its link. A path that is no
// link answers itself; a dangling link answers the missing file it points to.
Result<std::string> link_target(const std::string& path);

// Writes the file that `path` names (through a symbolic link: the file it points
// to, and the link stays): a temporary file beside it, flushed to the disk, renamed
// over it, then the folder flushed; a crash leaves either the old or the new file.
// Only a regular file is replaced. The folders of a path that is no link are created
// (0700) when missing. The error names the path.
Status write_file_atomic(const std::string& path, const std::string& bytes, mode_t mode = 0600);

// Removes the temporary files that `write_file_atomic` left beside the file of
// `path` (its link target) when a writer died mid-write: "<name>.tmp-<pid>-<n>" of
// that file only, and only those whose process no longer runs or is this one (a
// restart runs the new program in the same process). Answers how many went.
size_t remove_left_over_temp_files(const std::string& path);

// The folder part of a path ("/a/b" -> "/a"; "b" -> ".").
std::string parent_dir(const std::string& path);

}  // namespace tl::shell::services

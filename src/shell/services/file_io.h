// Whole-file reads and atomic whole-file writes for the shell services.
//
// Thread safety: safe from any thread; two writers of the same path each
// replace the file whole (the last rename wins).
#pragma once

#include <string>
#include <sys/types.h>

#include "util/result.h"

namespace tl::shell::services {

// The file's bytes; the error text names the path and the system's reason.
// `missing` (when given) is set when the file does not exist.
Result<std::string> read_file(const std::string& path, bool* missing = nullptr);

// Writes a temporary file beside `path`, flushes it to the disk, renames it over
// `path` and flushes the folder: a crash leaves either the old or the new file.
// Parent folders are created (0700) when missing. The error names the path.
Status write_file_atomic(const std::string& path, const std::string& bytes, mode_t mode = 0600);

// The folder part of a path ("/a/b" -> "/a"; "b" -> ".").
std::string parent_dir(const std::string& path);

}  // namespace tl::shell::services

// The embedded page table: every file of the built pages, Brotli-compressed,
// by its served path, with the script hashes of the scripts the shell injects.
// Constant data; every call is safe from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tl::context {

struct PageFile {
  std::string_view path;        // served path, begins with "/"
  std::string_view compressed;  // Brotli stream
  size_t plain_size = 0;
};

struct PageTable {
  std::vector<PageFile> files;
  // Hashes of the scripts the shell injects into every page ("'sha256-…'").
  std::vector<std::string> script_hashes;
  // Per page shell ("/index.html"): hashes of its own inline scripts and styles.
  std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes;
  std::map<std::string, std::vector<std::string>, std::less<>> page_style_hashes;

  // Exact lookup of a served path.
  const PageFile* find(std::string_view path) const;
};

// The table generated from the built pages at build time.
const PageTable& embedded_page_table();
// The script the shell injects into every page at document start (the bridge's
// page-side dispatcher), byte for byte the one whose hash is in the table.
std::string_view injected_ipc_script();

// Finds the file for a requested path: one trailing "/" dropped, percent escapes
// decoded; "" is the main page; then path, path + ".html", path + "/index.html";
// anything else is answered with "/index.html". Null only when the table has no
// "/index.html" at all.
const PageFile* lookup_page(const PageTable& table, std::string_view requested);

// The file's plain bytes.
Result<std::string> decompress(const PageFile& file);

// Content type by extension ("text/html; charset=utf-8", "text/javascript", ...).
std::string_view content_type_for(std::string_view path);
bool is_html(std::string_view path);

// Decodes %XX escapes once; a malformed escape stays as written.
std::string percent_decode(std::string_view text);

}  // namespace tl::context

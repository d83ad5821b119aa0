#include "context/page_table.h"

#include <brotli/decode.h>

#include "shell/log.h"
#include "util/format.h"

namespace tl::context {

const PageFile* PageTable::find(std::string_view path) const {
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

const PageFile* lookup_page(const PageTable& table, std::string_view requested) {
  std::string path(requested);
  if (!path.empty() && path.back() == '/') path.pop_back();
  path = percent_decode(path);
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);

  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html"};
  for (const auto& c : candidates) {
    if (const PageFile* f = table.find(c)) return f;
    TL_DEBUG("tessaloop_lib::context", tl::format("asset `{}` not found", c));
  }
  TL_DEBUG("tessaloop_lib::context", tl::format("Asset `{}` not found; fallback to index.html", requested));
  return table.find("/index.html");
}

Result<std::string> decompress(const PageFile& file) {
  std::string out(file.plain_size, '\0');
  size_t size = out.size();
  auto rc = BrotliDecoderDecompress(file.compressed.size(), reinterpret_cast<const uint8_t*>(file.compressed.data()),
                                    &size, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != file.plain_size)
    return err(tl::format("page file {} could not be decompressed", file.path));
  return out;
}

namespace {
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
}  // namespace

bool is_html(std::string_view path) { return ends_with(path, ".html"); }

std::string_view content_type_for(std::string_view path) {
  struct Row {
    std::string_view ext, type;
  };
  static constexpr Row rows[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"}, {".wasm", "application/wasm"}, {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& r : rows)
    if (ends_with(path, r.ext)) return r.type;
  return "application/octet-stream";
}

}  // namespace tl::context

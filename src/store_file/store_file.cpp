#include "store_file/store_file.h"

#include "shell/log.h"

namespace tl::store_file {
namespace {

// A value in its pretty form, indented as a member of the top-level object.
// nlohmann's pretty printer already writes nested objects sorted byte-wise, floats
// in their shortest round-trip form with ".0" for whole values, non-finite numbers
// as null and non-ASCII text raw; only the extra indentation is ours. Strings never
// hold a raw line break in the output (it is escaped), so every '\n' is a line start.
std::string nested(const Json& value) {
  std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

}  // namespace

Result<std::string> serialize_store(const StoreEntries& entries) {
  if (entries.empty()) {
    TL_ERROR("tessaloop_lib::store_file",
             "refusing to write an empty store: its file was missing or unreadable when opened (#27)");
    return err(kEmptyStoreError);
  }
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : entries) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "  ";
    out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
    out += ": ";
    out += nested(value);
  }
  out += "\n}";
  return out;
}

}  // namespace tl::store_file

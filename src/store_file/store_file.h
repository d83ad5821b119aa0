// The settings store's file writer: turns a store's entries into the bytes of
// its file. A store without entries is never written, so a file that was
// missing or unreadable when the store was opened is not replaced by an empty one.
//
// Thread safety: keeps no state; safe from any thread.
#pragma once

#include <map>
#include <string>

#include "util/json.h"
#include "util/result.h"

namespace tl::store_file {

inline constexpr const char* kEmptyStoreError = "empty store not written (its file was missing or unreadable when opened)";

using StoreEntries = std::map<std::string, Json>;

// Pretty JSON with two-space indentation, members of nested objects sorted by key,
// raw UTF-8, no newline after the final "}". An empty store is refused.
Result<std::string> serialize_store(const StoreEntries& entries);

}  // namespace tl::store_file

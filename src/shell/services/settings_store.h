// The settings store (`plugin:store|…`): JSON key-value files in the per-user
// application-data folder, opened by relative path. One resource id per file for
// the whole process; every change goes to every window as "store://change"
// {path, resourceId, key, value, exists}. Files are written through the
// program's writer (serialize_store) and replaced atomically.
//
// A missing or unreadable file (bad JSON, not UTF-8, root not an object) opens as
// an empty store with a log line and is left untouched; the writer then refuses
// to save the empty store, so such a file is never replaced by an empty one.
//
// Thread safety: every call is safe from any thread. Events are emitted after the
// store's lock is released.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/service.h"
#include "store_file/store_file.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::shell {
class App;
}

namespace tl::shell::services {

using StoreWriter = std::function<Result<std::string>(const store_file::StoreEntries&)>;

struct StoreOptions {
  bool auto_save = false;      // save after every change
  Json defaults = Json::object();  // entries of a store whose file is missing; `reset` goes back to them
};

class SettingsStore {
 public:
  // `folder`: the application-data folder (or the error that it cannot be determined).
  SettingsStore(Result<std::string> folder, StoreWriter writer);

  // Opens the store of `path` (relative to the folder) and answers its resource id;
  // a file that is already open answers the same id (its options stay as they were).
  Result<uint64_t> load(const std::string& path, const StoreOptions& options);
  // The id of an open store, or nullopt.
  Result<std::optional<uint64_t>> get_store(const std::string& path);

  Result<std::pair<Json, bool>> get(uint64_t rid, const std::string& key);
  Status set(App& app, uint64_t rid, const std::string& key, Json value);
  Result<bool> has(uint64_t rid, const std::string& key);
  Result<bool> remove(App& app, uint64_t rid, const std::string& key);
  Status clear(App& app, uint64_t rid);
  Status reset(App& app, uint64_t rid);
  Result<std::vector<std::string>> keys(uint64_t rid);
  Result<std::vector<Json>> values(uint64_t rid);
  Result<std::vector<std::pair<std::string, Json>>> entries(uint64_t rid);
  Result<uint64_t> length(uint64_t rid);
  // Reads the file again; an unreadable file fails and leaves the entries as they are.
  Status reload(App& app, uint64_t rid);
  // Writes the store through the writer; the file stays as it was on any failure.
  Status save(uint64_t rid);

  // The full path a page path resolves to, or the refusal (absolute, "..", empty, NUL).
  Result<std::string> resolve(const std::string& path) const;

 private:
  struct Store {
    uint64_t rid = 0;
    std::string full_path;
    store_file::StoreEntries entries;
    store_file::StoreEntries defaults;
    bool auto_save = false;
  };
  struct Change {
    std::string key;
    Json value;
    bool exists;
  };

  // The change notices that turn `before` into `after`: removed keys, then new or changed ones.
  static std::vector<Change> changes_between(const store_file::StoreEntries& before,
                                             const store_file::StoreEntries& after);
  Result<Store*> find(uint64_t rid);
  void announce(App& app, const std::string& path, uint64_t rid, const std::vector<Change>& changes);
  void auto_save(uint64_t rid);
  Status save_locked(Store& store);

  Result<std::string> folder_;
  StoreWriter writer_;
  std::mutex mutex_;
  uint64_t next_rid_ = 1;
  std::map<std::string, std::unique_ptr<Store>> by_path_;  // by full path
  std::map<uint64_t, Store*> by_rid_;
};

// `plugin:store|<command>` over a SettingsStore.
class StoreService : public ShellService {
 public:
  explicit StoreService(std::shared_ptr<SettingsStore> store) : store_(std::move(store)) {}
  bool handle(const std::string& command, CommandCall& call, App& app) override;
  SettingsStore& store() { return *store_; }

 private:
  std::shared_ptr<SettingsStore> store_;
};

// The payload of "store://change" as compact JSON text, its members in this order:
// path, resourceId, key, value, exists.
std::string change_payload(const std::string& path, uint64_t rid, const std::string& key, const Json& value,
                           bool exists);

// Reads a store file: its entries, or why it cannot be used (missing, no regular
// file, larger than our files are, unreadable, not UTF-8 JSON, root not an object).
Result<store_file::StoreEntries> read_store_file(const std::string& full_path, bool* missing = nullptr);

}  // namespace tl::shell::services

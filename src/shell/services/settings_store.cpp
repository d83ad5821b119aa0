/*
 * Serves the `plugin:store` commands from JSON key-value files held in memory.
 * `StoreService::handle` checks the arguments, calls the `SettingsStore` and turns the result into
 * the answer; `load` hands out the resource id by which the later calls find their store. A change
 * is made under `mutex_` and its notices are collected there; after the lock is released they are
 * emitted, and then an auto-saving store is written. `reload` emits too, but does not save.
 */
#include "shell/services/settings_store.h"

#include "shell/app.h"
#include "shell/log.h"
#include "shell/services/file_io.h"
#include "shell/services/service_args.h"
#include "util/format.h"
#include "util/outside_json.h"

namespace tl::shell::services {
namespace {

constexpr const char* kTarget = "tessaloop_lib";

store_file::StoreEntries entries_of(const Json& object) {
  store_file::StoreEntries out;
  if (object.is_object())
    for (auto it = object.begin(); it != object.end(); ++it) out[it.key()] = it.value();
  return out;
}

}  // namespace

std::string change_payload(const std::string& path, uint64_t rid, const std::string& key, const Json& value,
                           bool exists) {
  // Bytes that are no UTF-8 become replacement characters, where the library's default would
  // throw. Path and key go through it as JSON strings as well, which quotes and escapes them.
  auto text = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  // Written by hand: the members go out in this order, not sorted.
  return "{\"path\":" + text(path) + ",\"resourceId\":" + std::to_string(rid) + ",\"key\":" + text(key) +
         ",\"value\":" + text(value) + ",\"exists\":" + (exists ? "true" : "false") + "}";
}

Result<store_file::StoreEntries> read_store_file(const std::string& full_path, bool* missing) {
  ReadProblem problem;
  auto bytes = read_own_file(full_path, &problem);
  // Set before the error return, so the caller can tell a file that does not exist from one that
  // cannot be used.
  if (missing) *missing = problem.kind == ReadProblem::Kind::Missing;
  if (!bytes) return Error{bytes.error()};
  auto read = read_json(*bytes);
  if (!read) return err(full_path + ": not UTF-8 JSON");
  const Json& root = *read;
  if (!root.is_object()) return err(full_path + ": the root is not an object");
  return entries_of(root);
}

SettingsStore::SettingsStore(Result<std::string> folder, StoreWriter writer)
    : folder_(std::move(folder)), writer_(std::move(writer)) {}

// Normalises as it checks: "a//./b.json" becomes "a/b.json", so different spellings of a path lead
// to the same store in `by_path_`. The folder's own error comes last, which means a bad path is
// refused as such even without a folder.
Result<std::string> SettingsStore::resolve(const std::string& path) const {
  auto refuse = [&] {
    return err(tl::format(
        "Speicherpfad abgelehnt: „{}“ ist kein relativer Pfad innerhalb des Datenordners (ohne „..“)", path));
  };
  // A NUL would end the path early in the system calls, which would then open another file than
  // the one checked.
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return refuse();
  std::string normal;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // Refused wherever it stands, even in "a/../b", which would stay inside the folder.
    if (part == "..") return refuse();
    if (!normal.empty()) normal += '/';
    normal += part;
  }
  // "." leaves no file name, and a closing slash names a folder.
  if (normal.empty() || path.back() == '/') return refuse();
  if (!folder_) return Error{folder_.error()};
  return *folder_ + "/" + normal;
}

Result<uint64_t> SettingsStore::load(const std::string& path, const StoreOptions& options) {
  auto full = resolve(path);
  if (!full) return Error{full.error()};
  // Held from the lookup to the insertion, file read included, so two threads that load the same
  // path get one store and one id.
  std::lock_guard lock(mutex_);
  if (auto it = by_path_.find(*full); it != by_path_.end()) return it->second->rid;

  auto store = std::make_unique<Store>();
  store->rid = next_rid_++;
  store->full_path = *full;
  store->defaults = entries_of(options.defaults);
  // The file's entries go over the defaults: defaults {a:1, b:2} and a file {b:3} open as {a:1,
  // b:3}. If the file is missing or unreadable, the defaults alone remain and the load still
  // succeeds.
  store->entries = store->defaults;
  store->auto_save = options.auto_save;
  bool missing = false;
  auto read = read_store_file(*full, &missing);
  if (read) {
    for (auto& [k, v] : *read) store->entries[k] = std::move(v);
  } else if (missing) {
    TL_INFO(kTarget, tl::format("store file {} does not exist yet; opened an empty store", *full));
  } else {
    TL_WARN(kTarget, tl::format("store file is unreadable, opened an empty store and left the file untouched: {}",
                                read.error()));
  }
  uint64_t rid = store->rid;
  // `by_path_` owns the store and `by_rid_` only points to it. Moving the unique_ptr leaves the
  // object where it is, so the pointer holds as long as the `by_path_` entry does; code that
  // removes one entry must remove both.
  by_rid_[rid] = store.get();
  by_path_[*full] = std::move(store);
  return rid;
}

Result<std::optional<uint64_t>> SettingsStore::get_store(const std::string& path) {
  auto full = resolve(path);
  if (!full) return Error{full.error()};
  std::lock_guard lock(mutex_);
  auto it = by_path_.find(*full);
  if (it == by_path_.end()) return std::optional<uint64_t>{};
  return std::optional<uint64_t>{it->second->rid};
}

// The caller must hold `mutex_` and use the pointer only under that lock.
Result<SettingsStore::Store*> SettingsStore::find(uint64_t rid) {
  auto it = by_rid_.find(rid);
  if (it == by_rid_.end()) return err(tl::format("Einstellungsspeicher {} ist nicht geöffnet", rid));
  return it->second;
}

// Must be called without `mutex_`, so that a call back into the store during an emit cannot
// deadlock. A notice that fails to go out is logged and the rest still follow; the change itself
// stands.
void SettingsStore::announce(App& app, const std::string& path, uint64_t rid, const std::vector<Change>& changes) {
  for (const auto& c : changes) {
    if (auto s = app.emit_text("store://change", change_payload(path, rid, c.key, c.value, c.exists)); !s)
      TL_WARN(kTarget, tl::format("could not send a store change: {}", s.error()));
  }
}

// Takes the lock anew, since callers have released it, and so writes the entries of this moment,
// including what other threads changed since. A failed save is only logged: the change stays in
// memory and its caller still reports success.
void SettingsStore::auto_save(uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto store = find(rid);
  if (!store || !(*store)->auto_save) return;
  if (auto s = save_locked(**store); !s) TL_WARN(kTarget, tl::format("automatic store save failed: {}", s.error()));
}

Result<std::pair<Json, bool>> SettingsStore::get(uint64_t rid, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto store = find(rid);
  if (!store) return Error{store.error()};
  auto it = (*store)->entries.find(key);
  // The flag tells a missing key (null, false) from a stored null (null, true).
  if (it == (*store)->entries.end()) return std::pair<Json, bool>{Json(nullptr), false};
  return std::pair<Json, bool>{it->second, true};
}

// The value is copied into the entries because the notice needs it after the lock is gone. Setting
// an equal value still sends a notice and triggers the automatic save.
Status SettingsStore::set(App& app, uint64_t rid, const std::string& key, Json value) {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    auto store = find(rid);
    if (!store) return Error{store.error()};
    (*store)->entries[key] = value;
    path = (*store)->full_path;
  }
  announce(app, path, rid, {{key, std::move(value), true}});
  auto_save(rid);
  return {};
}

Result<bool> SettingsStore::has(uint64_t rid, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto store = find(rid);
  if (!store) return Error{store.error()};
  return (*store)->entries.count(key) != 0;
}

Result<bool> SettingsStore::remove(App& app, uint64_t rid, const std::string& key) {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    auto store = find(rid);
    if (!store) return Error{store.error()};
    // An unknown key ends here, with no notice and no save.
    if ((*store)->entries.erase(key) == 0) return false;
    path = (*store)->full_path;
  }
  announce(app, path, rid, {{key, Json(nullptr), false}});
  auto_save(rid);
  return true;
}

Status SettingsStore::clear(App& app, uint64_t rid) {
  std::string path;
  std::vector<Change> changes;
  {
    std::lock_guard lock(mutex_);
    auto store = find(rid);
    if (!store) return Error{store.error()};
    // Collected before the entries are cleared, as the keys are gone afterwards.
    for (auto& [k, v] : (*store)->entries) changes.push_back({k, Json(nullptr), false});
    (*store)->entries.clear();
    path = (*store)->full_path;
  }
  announce(app, path, rid, changes);
  auto_save(rid);
  return {};
}

// Equal entries give no notice: from {a:1, b:2, d:5} to {b:3, c:4, d:5} there is one for a
// (removed), then b=3 and c=4, and none for d.
std::vector<SettingsStore::Change> SettingsStore::changes_between(const store_file::StoreEntries& before,
                                                                  const store_file::StoreEntries& after) {
  std::vector<Change> changes;
  for (auto& [k, v] : before)
    if (!after.count(k)) changes.push_back({k, Json(nullptr), false});
  for (auto& [k, v] : after) {
    auto it = before.find(k);
    if (it == before.end() || it->second != v) changes.push_back({k, v, true});
  }
  return changes;
}

Status SettingsStore::reset(App& app, uint64_t rid) {
  std::string path;
  std::vector<Change> changes;
  {
    std::lock_guard lock(mutex_);
    auto store = find(rid);
    if (!store) return Error{store.error()};
    Store& s = **store;
    changes = changes_between(s.entries, s.defaults);
    // Copied, not moved, because the next reset needs the defaults again. They are those of the
    // first `load` of this file.
    s.entries = s.defaults;
    path = s.full_path;
  }
  announce(app, path, rid, changes);
  auto_save(rid);
  return {};
}

Result<std::vector<std::string>> SettingsStore::keys(uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto store = find(rid);
  if (!store) return Error{store.error()};
  std::vector<std::string> out;
  for (auto& [k, v] : (*store)->entries) out.push_back(k);
  return out;
}

Result<std::vector<Json>> SettingsStore::values(uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto store = find(rid);
  if (!store) return Error{store.error()};
  std::vector<Json> out;
  for (auto& [k, v] : (*store)->entries) out.push_back(v);
  return out;
}

Result<std::vector<std::pair<std::string, Json>>> SettingsStore::entries(uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto store = find(rid);
  if (!store) return Error{store.error()};
  return std::vector<std::pair<std::string, Json>>((*store)->entries.begin(), (*store)->entries.end());
}

Result<uint64_t> SettingsStore::length(uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto store = find(rid);
  if (!store) return Error{store.error()};
  return static_cast<uint64_t>((*store)->entries.size());
}

Status SettingsStore::reload(App& app, uint64_t rid) {
  std::string path;
  std::vector<Change> changes;
  {
    std::lock_guard lock(mutex_);
    auto store = find(rid);
    if (!store) return Error{store.error()};
    Store& s = **store;
    // Read under the lock, so no other change can fall between the comparison and the replacement.
    // Unlike `load`, this does not put the defaults beneath: with defaults {a:1} and a file {b:3},
    // a is dropped and announced as removed.
    auto read = read_store_file(s.full_path);
    if (!read) return Error{read.error()};
    changes = changes_between(s.entries, *read);
    s.entries = std::move(*read);
    path = s.full_path;
  }
  announce(app, path, rid, changes);
  return {};
}

Status SettingsStore::save(uint64_t rid) {
  std::lock_guard lock(mutex_);
  auto store = find(rid);
  if (!store) return Error{store.error()};
  return save_locked(**store);
}

// The caller must hold `mutex_`, which also means the writer must not call back into this store.
// The writer runs first, so its refusal ends the save before the file is touched; mode 0600 leaves
// the file to its owner alone.
Status SettingsStore::save_locked(Store& store) {
  auto bytes = writer_(store.entries);
  if (!bytes) return Error{bytes.error()};
  return write_file_atomic(store.full_path, *bytes, 0600);
}

// ---- plugin:store|… -----------------------------------------------------------

bool StoreService::handle(const std::string& command, CommandCall& call, App& app) {
  // A new command needs both an entry here and a branch below. Without the entry it is left to
  // other services; without the branch it would count as handled but get no answer.
  static const char* const kCommands[] = {"load",  "get_store", "get",     "set",    "has",    "delete", "clear",
                                          "reset", "keys",      "values",  "entries", "length", "reload", "save"};
  bool known = false;
  for (const char* c : kCommands) known = known || command == c;
  if (!known) return false;

  auto& responder = *call.responder;
  const std::string id = "plugin:store|" + command;
  auto args = parse_args(call);
  if (!args) {
    responder.reject(args.error());
    return true;
  }
  auto fail = [&](const std::string& text) { responder.reject(Json(text)); };
  auto done = [&](const Status& s) { s ? responder.resolve(nullptr) : fail(s.error()); };
  SettingsStore& st = *store_;

  if (command == "load") {
    auto path = arg_string(*args, id, "path");
    if (!path) return fail(path.error()), true;
    StoreOptions options;
    if (auto it = args->find("options"); it != args->end() && it->is_object()) {
      // A number turns automatic saving on whatever its value, even 0; kinds other than boolean
      // and number turn it off.
      if (auto a = it->find("autoSave"); a != it->end()) options.auto_save = a->is_boolean() ? a->get<bool>() : a->is_number();
      if (auto d = it->find("defaults"); d != it->end() && d->is_object()) options.defaults = *d;
    }
    auto rid = st.load(*path, options);
    rid ? responder.resolve(*rid) : fail(rid.error());
    return true;
  }
  if (command == "get_store") {
    auto path = arg_string(*args, id, "path");
    if (!path) return fail(path.error()), true;
    auto rid = st.get_store(*path);
    // Two levels: an error is refused, while a valid path whose store is not open answers null.
    if (!rid) return fail(rid.error()), true;
    *rid ? responder.resolve(**rid) : responder.resolve(nullptr);
    return true;
  }

  // The commands from here on work on an open store, so those that need no id have to be handled
  // above.
  auto rid = arg_u64(*args, id, "rid");
  if (!rid) return fail(rid.error()), true;

  if (command == "get" || command == "set" || command == "has" || command == "delete") {
    auto key = arg_string(*args, id, "key");
    if (!key) return fail(key.error()), true;
    if (command == "get") {
      auto r = st.get(*rid, *key);
      // Answers [value, exists], so a missing key gives [null, false] and is no error.
      r ? responder.resolve(Json::array({r->first, r->second})) : fail(r.error());
    } else if (command == "set") {
      // An explicit null is stored as a value; only an absent `value` is refused.
      auto value = arg_value(*args, id, "value");
      if (!value) return fail(value.error()), true;
      done(st.set(app, *rid, *key, std::move(*value)));
    } else if (command == "has") {
      auto r = st.has(*rid, *key);
      r ? responder.resolve(*r) : fail(r.error());
    } else {
      auto r = st.remove(app, *rid, *key);
      r ? responder.resolve(*r) : fail(r.error());
    }
    return true;
  }
  if (command == "clear") return done(st.clear(app, *rid)), true;
  if (command == "reset") return done(st.reset(app, *rid)), true;
  if (command == "reload") return done(st.reload(app, *rid)), true;
  if (command == "save") return done(st.save(*rid)), true;
  if (command == "keys") {
    auto r = st.keys(*rid);
    r ? responder.resolve(Json(*r)) : fail(r.error());
  } else if (command == "values") {
    auto r = st.values(*rid);
    r ? responder.resolve(Json(*r)) : fail(r.error());
  } else if (command == "entries") {
    auto r = st.entries(*rid);
    if (!r) return fail(r.error()), true;
    Json out = Json::array();
    for (auto& [k, v] : *r) out.push_back(Json::array({k, v}));
    responder.resolve(out);
  } else if (command == "length") {
    auto r = st.length(*rid);
    r ? responder.resolve(*r) : fail(r.error());
  }
  return true;
}

}  // namespace tl::shell::services

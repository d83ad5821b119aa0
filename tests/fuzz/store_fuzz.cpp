// The settings store (`plugin:store|…`) over a scratch data folder. The input is three
// parts cut at line feeds: the argument object of `load` as the page sends it, the
// bytes of the store file `settings.json`, and the argument object of a `set` on the
// store that load opened. Then the store is saved and read again.
//
// Invariants: every refusal is the service's own text; a page path resolves inside
// the data folder or is refused; a store file that reads, written by the program's
// writer, reads back as the same entries.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "fake_app.h"
#include "fake_responder.h"
#include "fuzz_check.h"
#include "shell/services/file_io.h"
#include "shell/services/settings_store.h"

using namespace tl;
using namespace tl::shell::services;

namespace {

std::string g_folder;

// Runs one command and checks a refusal.
testing::FakeResponder& call(StoreService& service, testing::FakeApp& app, const std::string& command,
                             std::string body, std::shared_ptr<testing::FakeResponder>& keep) {
  keep = std::make_shared<testing::FakeResponder>();
  auto c = testing::make_call("plugin:store|" + command, std::move(body), "main", keep);
  TL_FUZZ_CHECK(service.handle(command, c, app), command);
  TL_FUZZ_CHECK(keep->answered(), "a store command left unanswered");
  if (keep->kind() == testing::FakeResponder::Kind::Rejection) {
    TL_FUZZ_CHECK(keep->value().is_string(), keep->text());
    fuzz::check_refusal(keep->value().get<std::string>());
  }
  return *keep;
}

void check_resolved(const SettingsStore& store, const std::string& path) {
  auto full = store.resolve(path);
  if (!full) {
    fuzz::check_refusal(full.error());
    return;
  }
  std::string_view inside(*full);
  TL_FUZZ_CHECK(inside.substr(0, g_folder.size() + 1) == g_folder + "/", *full);
  inside.remove_prefix(g_folder.size() + 1);
  for (auto part : fuzz::split(inside, '/', SIZE_MAX))
    TL_FUZZ_CHECK(!part.empty() && part != "." && part != "..", *full);
  TL_FUZZ_CHECK(full->find('\0') == std::string::npos, "a NUL in a store path");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_log();
  g_folder = fuzz::make_scratch_folder("tl-store-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tl::fuzz::begin_input(data, size);
  auto parts = fuzz::split(fuzz::as_text(data, size), '\n', 3);
  // Every input starts from an empty data folder.
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
  std::filesystem::create_directory(g_folder, ignored);
  const std::string file = g_folder + "/settings.json";
  if (!write_file_atomic(file, std::string(parts.size() > 1 ? parts[1] : std::string_view())))
    fuzz::broken("the scratch file cannot be written", file);

  // The reader and the writer: what reads is written back byte for byte the same way.
  if (auto read = read_store_file(file); !read) {
    fuzz::check_refusal(read.error());
  } else if (!read->empty()) {
    auto bytes = store_file::serialize_store(*read);
    TL_FUZZ_CHECK(bytes.ok(), bytes.ok() ? "" : bytes.error());
    TL_FUZZ_CHECK(write_file_atomic(file, *bytes).ok(), file);
    auto again = read_store_file(file);
    TL_FUZZ_CHECK(again && *again == *read, *bytes);
  }

  testing::FakeApp app;
  auto store = std::make_shared<SettingsStore>(g_folder, store_file::serialize_store);
  StoreService service(store);
  std::shared_ptr<testing::FakeResponder> keep;

  std::string load_body(parts[0]);
  Json load_args = Json::parse(load_body, nullptr, false);
  if (load_args.is_object())
    if (auto p = load_args.find("path"); p != load_args.end() && p->is_string()) check_resolved(*store, p->get<std::string>());

  auto& loaded = call(service, app, "load", load_body, keep);
  if (loaded.kind() != testing::FakeResponder::Kind::Value) return 0;
  std::string rid = loaded.text();
  call(service, app, "entries", R"({"rid":)" + rid + "}", keep);
  if (parts.size() > 2) call(service, app, "set", std::string(parts[2]), keep);
  call(service, app, "save", R"({"rid":)" + rid + "}", keep);
  call(service, app, "reload", R"({"rid":)" + rid + "}", keep);
  return 0;
}

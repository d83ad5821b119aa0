// The process-wide credential store for the AI test programs: whatever the test installs.
#include <memory>
#include <mutex>

#include "ai_test_support.h"

namespace tl::platform {
namespace {
std::mutex g_mutex;
std::shared_ptr<CredentialStore> g_store;
}  // namespace
CredentialStore& default_credential_store() {
  std::lock_guard lock(g_mutex);
  if (!g_store) g_store = std::make_shared<tl::testing::MemoryCredentialStore>();
  return *g_store;
}
void set_default_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(g_mutex);
  g_store = std::move(store);
}
}  // namespace tl::platform

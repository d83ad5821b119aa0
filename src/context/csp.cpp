#include "context/csp.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdint>

namespace tl::context {
namespace {

uint64_t random_u64() {
  uint64_t value = 0;
  auto* p = reinterpret_cast<unsigned char*>(&value);
  size_t got = 0;
  while (got < sizeof value) {
    ssize_t n = ::getrandom(p + got, sizeof value - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  return value;
}

}  // namespace

std::vector<std::string> replace_nonce_placeholders(std::string& html, std::string_view placeholder) {
  std::vector<std::string> nonces;
  if (placeholder.empty()) return nonces;
  size_t pos = 0;
  while ((pos = html.find(placeholder, pos)) != std::string::npos) {
    std::string nonce = std::to_string(random_u64());
    html.replace(pos, placeholder.size(), nonce);
    pos += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  return nonces;
}

std::string build_csp(const std::vector<CspDirective>& policy, const std::vector<std::string>& exempt,
                      const CspInputs& inputs) {
  auto is_exempt = [&](const std::string& name) { return std::find(exempt.begin(), exempt.end(), name) != exempt.end(); };
  std::string out;
  for (const auto& d : policy) {
    std::string sources = d.sources;
    auto add = [&](const std::string& source) {
      if (!sources.empty()) sources += ' ';
      sources += source;
    };
    if (!is_exempt(d.name)) {
      if (d.name == "script-src") {
        for (const auto& n : inputs.script_nonces) add("'nonce-" + n + "'");
        for (const auto& h : inputs.script_hashes) add(h);
      } else if (d.name == "style-src") {
        for (const auto& n : inputs.style_nonces) add("'nonce-" + n + "'");
        for (const auto& h : inputs.style_hashes) add(h);
      }
    }
    if (!out.empty()) out += "; ";
    out += d.name;
    out += ' ';
    out += sources;
  }
  return out;
}

}  // namespace tl::context

// The Content-Security-Policy header value sent with every page shell.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tl::context {

struct CspDirective {
  std::string name;     // "script-src"
  std::string sources;  // sources separated by single blanks
};

// Placeholders a page may carry; each occurrence gets a fresh nonce on every load.
inline constexpr std::string_view kScriptNoncePlaceholder = "__TL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__TL_STYLE_NONCE__";

// Replaces each occurrence of `placeholder` in `html` by a new random 64-bit
// number in decimal; answers the numbers in order.
std::vector<std::string> replace_nonce_placeholders(std::string& html, std::string_view placeholder);

struct CspInputs {
  std::vector<std::string> script_hashes;  // "'sha256-…'" sources
  std::vector<std::string> style_hashes;
  std::vector<std::string> script_nonces;  // bare numbers
  std::vector<std::string> style_nonces;
};

// The header value: each directive as "name sources", joined by "; ". Hashes and
// nonces go after the configured sources of script-src / style-src unless that
// directive is exempt.
std::string build_csp(const std::vector<CspDirective>& policy, const std::vector<std::string>& exempt,
                      const CspInputs& inputs);

}  // namespace tl::context

#include "context/app_context.h"

#include <charconv>

namespace tl::context {

Result<SemanticVersion> parse_semver(std::string_view text) {
  SemanticVersion v;
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return err("not a semantic version: " + std::string(text));
      ++p;
    }
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return err("not a semantic version: " + std::string(text));
    p = next;
  }
  if (p != end) return err("not a semantic version: " + std::string(text));
  return v;
}

namespace {

// A 32 x 32 icon: a rounded dark tile with a light ring.
std::vector<uint8_t> make_default_icon() {
  std::vector<uint8_t> px(32 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = &px[(y * 32 + x) * 4];
      double dx = x - 15.5, dy = y - 15.5;
      double d2 = dx * dx + dy * dy;
      bool inside = d2 <= 15.5 * 15.5;
      bool ring = d2 >= 8.0 * 8.0 && d2 <= 11.0 * 11.0;
      p[0] = ring ? 0x57 : 0x10;
      p[1] = ring ? 0xc1 : 0x11;
      p[2] = ring ? 0xff : 0x11;
      p[3] = inside ? 0xff : 0x00;
    }
  }
  return px;
}

}  // namespace

AppContext generated_context(PageTable pages) {
  AppContext ctx;
  AppConfig& c = ctx.config;
  c.identity = {"Quorvane", "tessaloop", TL_VERSION, "de.qelvani.tessaloop"};

  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = c.identity.product_name;
  main.width = 520;
  main.height = 600;
  main.min_width = 360;
  main.min_height = 240;
  main.center = true;
  main.content_protected = true;
  main.shows_with_content = true;  // the main page holds its content back until its shortcut list can paint
  c.windows.push_back(main);

  c.security.csp = {
      {"connect-src", std::string("ipc: ") + kIpcOrigin},
      {"default-src", "'self'"},
      {"font-src", "'self' data:"},
      {"img-src", "'self' data: blob:"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
  };
  c.security.exempt_directives = {"style-src"};

  std::string endpoint = TL_UPDATER_ENDPOINT;
  if (!endpoint.empty()) c.updater.endpoints.push_back(endpoint);
  c.updater.pubkey = TL_UPDATER_PUBKEY;

  ctx.pages = std::move(pages);
  ctx.package.name = c.identity.product_name;
  auto version = parse_semver(c.identity.version);
  if (version) ctx.package.version = *version;
  ctx.authority = resolve_command_authority();
  ctx.default_window_icon = make_default_icon();
  ctx.package.authors = "Qelvani";
  ctx.package.description = "Screenshot to AI answer in an overlay excluded from screen capture";
  ctx.package.package_name = c.identity.executable_name;
  return ctx;
}

}  // namespace tl::context

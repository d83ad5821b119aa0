// Configuration, policy header, page lookup and the permission table.
#include <gtest/gtest.h>

#include <pthread.h>

#include <regex>
#include <stdexcept>

#include "context/app_context.h"
#include "context/csp.h"
#include "context/page_table.h"
#include "context/permissions.h"
#include "core/context_thread.h"
#include "test_pages.h"

using namespace tl::context;

// The probe runs inside the build callback, so it measures the thread that runs the build and not
// the test's own. `stack` is captured by reference and read after the call has returned.
TEST(AppContextAtStart, IsBuiltOnAThreadWithAnEightMiBStack) {
  size_t stack = 0;
  auto built = tl::core::build_context_on_large_stack([&stack] {
    pthread_attr_t attr;
    // Reads the attributes of the running thread, not the defaults for new ones. The call may
    // allocate inside `attr`, so the destroy below has to follow it.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return generated_context(embedded_page_table());
  });
  ASSERT_NE(built, nullptr);
  // At least, not exactly, 8 MiB, as the system may give more than was asked for. `stack` starts
  // at 0, so a callback that never ran fails here too.
  EXPECT_GE(stack, size_t(8) * 1024 * 1024);
}

TEST(AppContextAtStartDeathTest, ABuildThatFailsEndsTheProcessWithStatus101) {
  // The threadsafe style starts the test binary afresh for the child process instead of going on
  // from a bare fork, which matters for code that may start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The lambda only throws, so without the written return type it would be deduced as void.
  // ExitedWithCode accepts a normal exit only: an exception that ended the process through
  // std::terminate and a signal would not match, even with the right text on stderr.
  EXPECT_EXIT(tl::core::build_context_on_large_stack([]() -> AppContext { throw std::runtime_error("kaputt"); }),
              ::testing::ExitedWithCode(101), "tessaloop: creating the generated context failed");
}

// An empty page table is enough here, because the window, identity, package and icon values do not
// depend on the pages.
TEST(AppContext, MainWindowIdentityAndPackage) {
  AppContext ctx = generated_context(PageTable{});
  // Must be an ASSERT: the next line indexes the first window, which would be undefined on an
  // empty list.
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const auto& main = ctx.config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Quorvane");
  EXPECT_EQ(main.width, 520);
  EXPECT_EQ(main.height, 600);
  EXPECT_EQ(main.min_width, 360);
  EXPECT_EQ(main.min_height, 240);
  EXPECT_TRUE(main.center && main.content_protected && main.visible && main.resizable && main.decorations &&
              main.closable && main.focusable);
  EXPECT_FALSE(main.transparent || main.always_on_top || main.skip_taskbar);
  EXPECT_EQ(ctx.config.identity.version, "0.2.3");
  EXPECT_EQ(ctx.config.identity.identifier, "de.qelvani.tessaloop");
  EXPECT_EQ(ctx.package.version, (SemanticVersion{0, 2, 3}));
  EXPECT_EQ(ctx.package.name, "Quorvane");
  EXPECT_EQ(ctx.package.package_name, "tessaloop");
  EXPECT_EQ(ctx.default_window_icon.size(), 4096u);
  EXPECT_FALSE(ctx.config.global_scripting_object);
  // A version needs all three numbers and nothing after them: two parts are refused, and so is a
  // pre-release suffix.
  EXPECT_FALSE(parse_semver("0.2").ok());
  EXPECT_FALSE(parse_semver("0.2.3-beta").ok());
}

TEST(Csp, HeaderOfEveryPage) {
  AppContext ctx = generated_context(PageTable{});
  CspInputs inputs;
  // The context is built without pages, so the hash has to be handed to build_csp through the
  // inputs.
  inputs.script_hashes = embedded_page_table().script_hashes;
  // The shell injects one script; its hash is the only one added.
  ASSERT_EQ(inputs.script_hashes.size(), 1u);
  // A SHA-256 digest has 32 bytes, which base64 writes as 43 characters and one "=". With the
  // opening quote and "sha256-" (8) and the closing quote, that makes 8 + 43 + 1 + 1 = 53.
  const std::string& hash = inputs.script_hashes[0];
  EXPECT_TRUE(std::regex_match(hash, std::regex("'sha256-[A-Za-z0-9+/]{43}='"))) << hash;
  EXPECT_EQ(hash.size(), 53u);
  // Compares the whole header, so the alphabetical order of the directives and the place of the
  // hash after 'self' are fixed as well. A changed policy in the configuration has to be changed
  // here too.
  EXPECT_EQ(build_csp(ctx.config.security.csp, ctx.config.security.exempt_directives, inputs),
            "connect-src ipc: ipc://localhost; default-src 'self'; font-src 'self' data:; "
            "img-src 'self' data: blob:; script-src 'self' " + hash + "; style-src 'self' 'unsafe-inline'");
}

TEST(Csp, NoncesGoToScriptSrcOnlyAndStyleSrcStaysExempt) {
  AppContext ctx = generated_context(PageTable{});
  std::string html = "<script nonce=\"__TL_SCRIPT_NONCE__\"></script><style nonce=\"__TL_STYLE_NONCE__\"></style>"
                     "<script nonce=\"__TL_SCRIPT_NONCE__\"></script>";
  std::string first = html, second = html;
  CspInputs a, b;
  // Replaces the placeholders in the string itself and returns one nonce for each: two for the
  // scripts, then one for the style from the same, already changed string.
  a.script_nonces = replace_nonce_placeholders(first, kScriptNoncePlaceholder);
  a.style_nonces = replace_nonce_placeholders(first, kStyleNoncePlaceholder);
  // Style nonces and a style hash are both supplied to show that neither gets into the header.
  // Browsers ignore 'unsafe-inline' once a directive holds a nonce or hash, so one slipping in
  // would block the pages' inline styles.
  a.style_hashes = {"'sha256-style'"};
  b.script_nonces = replace_nonce_placeholders(second, kScriptNoncePlaceholder);
  ASSERT_EQ(a.script_nonces.size(), 2u);
  ASSERT_EQ(a.style_nonces.size(), 1u);
  EXPECT_NE(a.script_nonces, b.script_nonces);  // a new number on every load
  EXPECT_EQ(first.find("__TL_"), std::string::npos);
  EXPECT_NE(first.find("nonce=\"" + a.script_nonces[0] + "\""), std::string::npos);
  std::string csp = build_csp(ctx.config.security.csp, ctx.config.security.exempt_directives, a);
  EXPECT_NE(csp.find("script-src 'self' 'nonce-" + a.script_nonces[0] + "' 'nonce-" + a.script_nonces[1] + "'"),
            std::string::npos);
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  // The search above would still pass with a nonce appended after 'unsafe-inline'. Comparing from
  // the last style-src to the end of the header rules that out, and relies on style-src being the
  // last directive.
  EXPECT_EQ(csp.substr(csp.rfind("style-src")), "style-src 'self' 'unsafe-inline'");
}

// The second argument of add is the file's content, which the decompress check further down reads
// back.
TEST(PageLookup, FallbacksTable) {
  tl::testing::TestPages pages;
  pages.add("/index.html", "main").add("/overlay.html", "overlay").add("/selection.html", "selection")
      .add("/assets/src-abc.js", "js").add("/docs/index.html", "docs").add("/a b.txt", "space");
  PageTable table = pages.table();
  struct Row {
    const char* requested;
    const char* served;
  };
  // A path without a file of its own may still match with ".html" or "/index.html" added:
  // "/overlay" gives "/overlay.html", "/docs" gives "/docs/index.html". Escapes are decoded first,
  // so "%6F" becomes "o". What matches nothing, including a wrong asset name, a path with ".." or
  // the broken escape "%zz", gets the main page and not a null.
  const Row rows[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/overlay", "/overlay.html"},
      {"/overlay/", "/overlay.html"},
      {"/selection.html", "/selection.html"},
      {"/assets/src-abc.js", "/assets/src-abc.js"},
      {"/assets/src-wrong.js", "/index.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/a%20b.txt", "/a b.txt"},
      {"/%6Fverlay.html", "/overlay.html"},
      {"/nothing/here", "/index.html"},
      {"/../etc/passwd", "/index.html"},
      {"/%zz", "/index.html"},
  };
  for (const auto& r : rows) {
    const PageFile* f = lookup_page(table, r.requested);
    ASSERT_NE(f, nullptr) << r.requested;
    EXPECT_EQ(f->path, r.served) << r.requested;
  }
  // Dereferenced without a check, since the loop above has already asserted a result for
  // "/overlay".
  auto plain = decompress(*lookup_page(table, "/overlay"));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, "overlay");
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/main-12345678.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/src-12345678.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/inter-latin-wght-normal-12345678.woff2"), "font/woff2");
}

TEST(PageLookup, EmbeddedTableServesTheThreeShells) {
  const PageTable& table = embedded_page_table();
  for (const char* page : {"/index.html", "/overlay.html", "/selection.html"}) {
    // Uses find and not lookup_page, whose fallback would answer a missing overlay page with
    // "/index.html" and hide the gap.
    const PageFile* f = table.find(page);
    ASSERT_NE(f, nullptr) << page;
    auto plain = decompress(*f);
    ASSERT_TRUE(plain.ok()) << page;
    EXPECT_NE(plain->find("<div id=\"root\""), std::string::npos) << page;
    // Each page needs an entry even though its list is empty; at() on the next line throws for a
    // page without one.
    EXPECT_TRUE(table.page_script_hashes.count(page)) << page;
    EXPECT_TRUE(table.page_script_hashes.at(page).empty()) << page;
  }
}

// The table of the event system's default set and the other grants, and beside it each
// page's ready sign (`plugin:event|ready`): one more command, granted to each window.
TEST(Permissions, ResolvedTableSize) {
  CommandAuthority a = resolve_command_authority();
  // Counts commands, while entry_count counts grants, one for each window a command is granted to.
  // The ready sign therefore adds 1 here and 3 below.
  EXPECT_EQ(a.allowed.size(), 119u + 1u);
  EXPECT_EQ(a.entry_count(), 129u + 3u);
  EXPECT_TRUE(a.denied.empty());
  EXPECT_FALSE(a.app_commands_have_permissions);
  size_t per_window[3] = {};
  for (const auto& [id, entries] : a.allowed)
    for (const auto& e : entries) {
      // One window per entry makes the index below valid and lets the window counts add up to the
      // total: 116 + 11 + 5 = 132.
      ASSERT_EQ(e.windows.size(), 1u);
      EXPECT_TRUE(e.local);
      EXPECT_TRUE(e.webviews.empty());
      // Any label other than main and overlay lands in the third slot, so a grant to an unexpected
      // window shows up as a wrong count for selection.
      per_window[e.windows[0] == "main" ? 0 : e.windows[0] == "overlay" ? 1 : 2]++;
    }
  EXPECT_EQ(per_window[0], 115u + 1u);
  EXPECT_EQ(per_window[1], 10u + 1u);
  EXPECT_EQ(per_window[2], 4u + 1u);
}

TEST(Permissions, DecisionsByWindowAndIdentifier) {
  CommandAuthority a = resolve_command_authority();
  struct Row {
    const char* window;
    const char* identifier;
    bool allowed;
  };
  // The last rows show that matching is exact: a window label in other case, a plugin without a
  // command and a trailing space are all refused. As the denied list is empty, each refusal here
  // comes from a missing grant.
  const Row rows[] = {
      {"overlay", "plugin:store|set", false},
      {"overlay", "plugin:store|save", false},
      {"overlay", "plugin:store|get", true},
      {"overlay", "plugin:store|load", true},
      {"overlay", "plugin:window|show", true},
      {"overlay", "plugin:window|hide", true},
      {"overlay", "plugin:window|set_focusable", true},
      {"overlay", "plugin:window|set_ignore_cursor_events", true},
      {"overlay", "plugin:window|is_visible", false},
      {"overlay", "plugin:app|version", false},
      {"overlay", "plugin:event|listen", true},
      {"selection", "plugin:store|load", false},
      {"selection", "plugin:event|listen", true},
      {"selection", "plugin:event|unlisten", true},
      {"selection", "plugin:event|emit_to", true},
      {"selection", "plugin:event|ready", true},
      {"overlay", "plugin:event|ready", true},
      {"main", "plugin:event|ready", true},
      {"selection", "plugin:window|show", false},
      {"main", "plugin:window|hide", false},
      {"main", "plugin:window|show", false},  // showing and hiding main is native work
      {"main", "plugin:window|set_focusable", false},
      {"main", "plugin:window|is_visible", true},
      {"main", "plugin:window|internal_toggle_maximize", true},
      {"main", "plugin:store|set", true},
      {"main", "plugin:store|save", true},
      {"main", "plugin:store|get_store", true},
      {"main", "plugin:updater|download_and_install", true},
      {"main", "plugin:process|restart", true},
      {"main", "plugin:process|exit", true},
      {"main", "plugin:window-state|save_window_state", true},
      {"main", "plugin:app|version", true},
      {"main", "plugin:menu|set_as_help_menu_for_nsapp", true},
      {"main", "plugin:tray|set_show_menu_on_left_click", true},
      {"main", "plugin:global-shortcut|register", false},
      {"main", "plugin:log|log", false},
      {"overlay", "plugin:global-shortcut|register", false},
      {"selection", "plugin:log|log", false},
      {"main", "plugin:nosuch|thing", false},
      {"main", "plugin:store|nosuch", false},
      {"other", "plugin:event|listen", false},
      {"Main", "plugin:app|version", false},
      {"main", "plugin:store", false},
      {"main", "plugin:store|get ", false},
  };
  // allows takes the identifier first and the window second, the reverse of the row's order; both
  // are text, so a swap might go unnoticed by the compiler.
  for (const auto& r : rows) EXPECT_EQ(a.allows(r.identifier, r.window), r.allowed) << r.window << " " << r.identifier;
}

// The bridge's transport check of an IPC request and the check of its body. The input
// is six parts cut at line feeds: method, Origin header, request URI, the calling
// view's page URI, the Content-Length value (decimal, empty for none) and the body.
//
// Invariants: a refused request is answered with a known status and a JSON string;
// a request that passes came from the program's origin and page to the IPC host;
// a body the argument reader takes as an object passes the cheap shape test too, and
// a refusal of the body is the reader's own text.
#include <charconv>

#include "context/app_context.h"
#include "fuzz_check.h"
#include "shell/command_args.h"
#include "shell/bridge.h"
#include "shell/services/service_args.h"

using namespace tl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tl::fuzz::begin_input(data, size);
  auto parts = fuzz::split(fuzz::as_text(data, size), '\n', 6);
  parts.resize(6);
  shell::IpcRequestHead head;
  head.method = parts[0];
  head.origin = parts[1];
  head.uri = parts[2];
  head.caller_page_uri = parts[3];
  if (uint64_t length = 0; !parts[4].empty()) {
    auto [end, ec] = std::from_chars(parts[4].data(), parts[4].data() + parts[4].size(), length);
    if (ec == std::errc() && end == parts[4].data() + parts[4].size()) head.content_length = length;
  }
  std::string name;
  auto answer = shell::check_ipc_request(head, name);
  if (answer) {
    int s = answer->status;
    TL_FUZZ_CHECK(s == 204 || s == 403 || s == 405 || s == 413, std::to_string(s));
    if (s != 204) {
      Json text = Json::parse(answer->body, nullptr, false);
      TL_FUZZ_CHECK(text.is_string(), answer->body);
      fuzz::check_refusal(text.get<std::string>());
    } else {
      TL_FUZZ_CHECK(head.method == "OPTIONS", head.method);
    }
  } else {
    TL_FUZZ_CHECK(head.method == "POST", head.method);
    TL_FUZZ_CHECK(head.origin == context::kPageOrigin, head.origin);
    TL_FUZZ_CHECK(head.uri.rfind(std::string(context::kIpcOrigin) + "/", 0) == 0, head.uri);
    TL_FUZZ_CHECK(!head.content_length || *head.content_length <= shell::kMaxIpcBody, parts[4]);
  }

  std::string body(parts[5]);
  bool shaped = shell::looks_like_json_object(body);
  auto arguments = args::parse_arguments(body);
  if (!arguments) {
    fuzz::check_refusal(arguments.error());
  } else if (body.find_first_not_of(" \t\r\n") != std::string::npos) {
    TL_FUZZ_CHECK(shaped, "an argument object the shape test refuses");
  }
  shell::CommandCall call;
  call.name = name.empty() ? "plugin:store|load" : name;
  call.body = body;
  auto service_args = shell::services::parse_args(call);
  if (!service_args) fuzz::check_refusal(service_args.error());
  if (arguments && service_args) TL_FUZZ_CHECK(*service_args == arguments->object, "the two argument readers differ");
  if (service_args) (void)shell::parse_handler_id(service_args->contains("onEvent") ? (*service_args)["onEvent"] : Json());
  return 0;
}

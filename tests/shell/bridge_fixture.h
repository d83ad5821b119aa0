// A bridge on a FakeApp with pages that record what reaches them, for the bridge tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "fake_app.h"
#include "shell/bridge.h"

namespace tl::testing {

using tl::Json;

class FakeHost : public shell::PageHost {
 public:
  std::map<std::string, uint64_t> generations{{"main", 1}, {"overlay", 1}, {"selection", 1}};
  struct Sent {
    std::string label;
    uint32_t id;
    Json message;
    std::string text;  // as delivered
  };
  std::vector<Sent> sent;
  std::mutex mutex;
  uint64_t page_generation(std::string_view label) override {
    std::lock_guard lock(mutex);
    auto it = generations.find(std::string(label));
    return it == generations.end() ? 0 : it->second;
  }
  tl::Status deliver(const std::string& label, uint64_t generation, uint32_t id, std::string json) override {
    std::lock_guard lock(mutex);
    auto it = generations.find(label);
    if (it == generations.end() || it->second != generation) return tl::err("page gone");
    sent.push_back({label, id, Json::parse(json), json});
    return {};
  }
  std::vector<std::string> labels() override { return {"main", "overlay", "selection"}; }
};

struct Answer {
  int status = 0;
  std::string type, body;
  Json json() const { return Json::parse(body); }
};

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : context(tl::context::generated_context({})), bridge(app, context.authority, host, "0.2.3") {
    bridge.set_command_handler([this](shell::CommandCall call, shell::App&) {
      handled.push_back(call.name);
      if (call.name == "capture_ask") {
        auto ch = call.open_channel(Json::parse(call.body)["onEvent"]);
        if (!ch) return call.responder->reject(ch.error()), true;
        (*ch)->send({{"type", "started"}});
        call.responder->resolve(nullptr);
        return true;
      }
      if (call.name == "silent") return true;  // drops the responder
      if (call.name == "throws") throw std::runtime_error("boom");
      return false;
    });
    // Each event given up is noted as "label name payload".
    bridge.set_given_up_handler([this](const std::string& label, const shell::HeldEvents::Event& e) {
      given_up.push_back(label + " " + e.name + " " + e.payload_json);
    });
  }
  Answer call(const std::string& name, const std::string& body, const std::string& label = "main") {
    auto result = std::make_shared<Answer>();
    bridge.dispatch(name, body, label, host.page_generation(label),
                    shell::make_responder([result](shell::IpcAnswer a) { *result = {a.status, a.content_type, a.body}; }));
    return *result;
  }
  // The window shows a new page, which has not subscribed to anything yet.
  void new_page(const std::string& label) {
    const uint64_t generation = ++host.generations[label];
    bridge.events().page_changed(label, generation);
  }
  // The page of `label` subscribes to `event` addressed to its window, through `handler`.
  void listen(const std::string& label, const std::string& event, int handler) {
    const std::string body = "{\"event\":\"" + event + "\",\"target\":{\"kind\":\"WebviewWindow\",\"label\":\"" +
                             label + "\"},\"handler\":" + std::to_string(handler) + "}";
    ASSERT_EQ(call("plugin:event|listen", body, label).status, 200) << event;
  }
  // The page of `label` has set the listeners it sets at start.
  Answer ready(const std::string& label) { return call("plugin:event|ready", "{}", label); }
  // Time passes, as long as a busy machine may take: every timer set on the (fake) main
  // loop runs, as its time comes, until none is left.
  void let_time_pass() {
    for (int round = 0; round < 16 && app.main.delayed() > 0; ++round) app.main.run_delayed();
  }
  // What reached the pages, in order: "handler event payload".
  std::vector<std::string> sent_lines() {
    std::lock_guard lock(host.mutex);
    std::vector<std::string> out;
    for (const auto& s : host.sent)
      out.push_back(std::to_string(s.id) + " " + s.message["event"].get<std::string>() + " " +
                    s.message["payload"].dump());
    return out;
  }

  FakeApp app;
  FakeHost host;
  tl::context::AppContext context;
  shell::Bridge bridge;
  std::vector<std::string> handled;
  std::vector<std::string> given_up;
};

}  // namespace tl::testing

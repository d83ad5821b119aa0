// Starts tests/ai/ai_server.py on 127.0.0.1 for the life of the object.
// The server ends when its standard input closes (here, or when the test dies).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "net/http_client.h"
#include "util/json.h"

extern char** environ;

namespace tl::testing {

class AiTestServer {
 public:
  AiTestServer() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"python3", TL_AI_SERVER_SCRIPT, nullptr};
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      throw std::runtime_error("could not start python3");
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.empty()) throw std::runtime_error("the test server did not start");
    port_ = std::stoi(line);
  }
  ~AiTestServer() {
    close(stdin_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The base URL under which the server answers with `fixture`.
  std::string base(const std::string& fixture) const { return origin() + "/" + fixture + "/v1"; }

  // The recorded requests, oldest first.
  Json log() const { return Json::parse(get("/__log")); }
  // How many deltas each "drip" stream had written when it ended, in the order they ended.
  Json drips() const { return Json::parse(get("/__drips")); }
  void clear() const { get("/__clear"); }

 private:
  std::string get(const std::string& path) const {
    net::HttpClient client;
    net::Request request;
    request.url = origin() + path;
    request.no_proxy = true;
    auto t = client.start(request);
    t->wait_head();
    std::string body;
    for (;;) {
      auto c = t->next_chunk();
      if (auto* s = std::get_if<std::string>(&c)) {
        body += *s;
        continue;
      }
      break;
    }
    return body;
  }

  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace tl::testing

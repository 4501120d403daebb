#pragma once
// Just enough of a WebDriver client to drive a window through WebKitWebDriver on loopback.

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/reply.hpp"

namespace noxar::shell::testing {

struct HttpAnswer {
  int status = 0;
  JsonValue body;
};

// A loopback port that nothing listens on at the moment of asking; 0 when none was found.
int free_port();

// One HTTP/1.1 request to 127.0.0.1:port with a JSON body (none for GET/DELETE).
Result<HttpAnswer> http_json(int port, const std::string& method, const std::string& path,
                             const JsonValue* body = nullptr);

// WebKitWebDriver on a free loopback port, stopped when this goes away.
class WebDriver {
 public:
  WebDriver() = default;
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // `extra_env` ("NAME=value") is added to this process's environment, and a bare "NAME" taken
  // out of it; the driver hands it on to the browser it starts. With a `target` ("127.0.0.1:port")
  // the driver starts no browser and drives the one already running whose WEBKIT_INSPECTOR_SERVER
  // listens there.
  Status start(const std::string& driver_binary, const std::vector<std::string>& extra_env = {},
               const std::string& target = "");
  int port() const { return port_; }
  // The driver's process (the browser it starts is its child); -1 before start.
  pid_t pid() const { return pid_; }

  // Starts `binary args...` as the browser of a new session; returns the session id.
  Result<std::string> new_session(const std::string& binary, const std::vector<std::string>& args);
  // POST/GET/DELETE /session/{id}{path}; the command's "value", or its error message.
  Result<JsonValue> command(const std::string& method, const std::string& path,
                            const JsonValue& body = JsonValue::object());
  Status delete_session();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string session_;
};

}  // namespace noxar::shell::testing

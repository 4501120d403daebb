#pragma once
// A real Secret Service for the credential tests: a private session bus of this test process
// (no service activation, so nothing starts behind the test's back) and a gnome-keyring daemon
// on it with an unlocked login keyring in a temporary home. The bus lives until the process
// ends; the keyring can be stopped and started again over the same files.

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/scratch_dir.hpp"

namespace noxar::launcher_account::testing {

class PrivateSecretService {
 public:
  static PrivateSecretService& instance() {
    static PrivateSecretService service;
    return service;
  }

  // False when the keyring did not come up in time.
  bool start_keyring() {
    if (keyring_pid_ > 0) return true;
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return false;
    keyring_pid_ = spawn(
        {"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"}, input[0]);
    ::close(input[0]);
    const std::string password = "noxar-test";
    (void)!::write(input[1], password.data(), password.size());
    ::close(input[1]);
    return wait_for_owner(true);
  }

  void stop_keyring() {
    if (keyring_pid_ <= 0) return;
    ::kill(keyring_pid_, SIGTERM);
    ::waitpid(keyring_pid_, nullptr, 0);
    keyring_pid_ = -1;
    wait_for_owner(false);
  }

  bool ready() const { return bus_pid_ > 0 && bus_ != nullptr; }
  const std::filesystem::path& root() const { return root_; }

 private:
  PrivateSecretService() {
    for (const char* sub : {"home", "data", "run"})
      std::filesystem::create_directories(root_ / sub);
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    const auto socket = root_ / "bus";
    std::ofstream(root_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << socket.string()
        << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
    bus_pid_ =
        spawn({"dbus-daemon", "--nofork", "--config-file=" + (root_ / "bus.conf").string()}, -1);
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!std::filesystem::exists(socket)) {
      bus_pid_ = -1;
      return;
    }
    // The process's own bus connection must not end the process when the bus goes away at exit.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_ != nullptr) g_dbus_connection_set_exit_on_close(bus_, FALSE);
  }

  ~PrivateSecretService() {
    stop_keyring();
    if (bus_pid_ > 0) {
      ::kill(bus_pid_, SIGTERM);
      ::waitpid(bus_pid_, nullptr, 0);
    }
  }

  // The child dies with this process, so a crashed test leaves no daemon behind.
  static pid_t spawn(const std::vector<std::string>& argv, int stdin_fd) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(stdin_fd >= 0 ? stdin_fd : null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }

  // Waits until the Secret Service name has (or no longer has) an owner on the bus.
  static bool wait_for_owner(bool owned) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      g_clear_error(&error);
      return false;
    }
    bool reached = false;
    for (int i = 0; i < 500 && !reached; ++i) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
      if (reply != nullptr) {
        gboolean has_owner = FALSE;
        g_variant_get(reply, "(b)", &has_owner);
        g_variant_unref(reply);
        reached = (has_owner != FALSE) == owned;
      }
      g_clear_error(&error);
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_object_unref(bus);
    return reached;
  }

  // Taken away after the daemons that use it have ended.
  noxar_test::ScratchDir scratch_;
  const std::filesystem::path& root_ = scratch_.path();
  GDBusConnection* bus_ = nullptr;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

}  // namespace noxar::launcher_account::testing

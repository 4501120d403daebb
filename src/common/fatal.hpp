#pragma once
// Fatal internal errors: a failed check runs the process-wide hook and then unwinds as a Panic.
// A plain thread's top level lets the Panic end the process; an async command catches it and
// answers with its text.

#include <exception>
#include <functional>
#include <string>

namespace noxar {

struct FatalInfo {
  const char* file;
  int line;
  std::string message;
};

using FatalHook = std::function<void(const FatalInfo&)>;

class Panic : public std::exception {
 public:
  explicit Panic(FatalInfo info) : info_(std::move(info)) {}
  const char* what() const noexcept override { return info_.message.c_str(); }
  const FatalInfo& info() const { return info_; }

 private:
  FatalInfo info_;
};

// Takes the installed hook out of the slot (leaving the default one) so a new hook can chain to
// it; never empty.
FatalHook take_fatal_hook();
void set_fatal_hook(FatalHook hook);
// The hook that prints "fatal internal error at FILE:LINE: MESSAGE" to standard error.
FatalHook default_fatal_hook();

[[noreturn]] void raise_fatal(const char* file, int line, std::string message);

}  // namespace noxar

#define NOXAR_CHECK(cond, message)                                  \
  do {                                                              \
    if (!(cond)) ::noxar::raise_fatal(__FILE__, __LINE__, message); \
  } while (0)

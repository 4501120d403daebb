#include "common/fatal.hpp"

#include <cstdio>
#include <mutex>

namespace noxar {
namespace {

// Never destroyed: a failed check on a thread still running while the process ends runs the hook.
std::mutex& hook_mutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

FatalHook& hook_slot() {
  static FatalHook* const hook = new FatalHook(default_fatal_hook());
  return *hook;
}

}  // namespace

FatalHook default_fatal_hook() {
  return [](const FatalInfo& info) {
    std::fprintf(stderr, "fatal internal error at %s:%d: %s\n", info.file, info.line,
                 info.message.c_str());
    std::fflush(stderr);
  };
}

FatalHook take_fatal_hook() {
  std::lock_guard<std::mutex> lock(hook_mutex());
  FatalHook taken = std::move(hook_slot());
  hook_slot() = default_fatal_hook();
  return taken;
}

void set_fatal_hook(FatalHook hook) {
  std::lock_guard<std::mutex> lock(hook_mutex());
  hook_slot() = hook ? std::move(hook) : default_fatal_hook();
}

void raise_fatal(const char* file, int line, std::string message) {
  FatalInfo info{file, line, std::move(message)};
  // A check that fails inside the hook itself must not run the hook again: that would recurse
  // until the stack runs out. It is printed and unwinds out of the hook.
  thread_local bool in_hook = false;
  if (in_hook) {
    default_fatal_hook()(info);
    throw Panic(std::move(info));
  }
  FatalHook hook;
  {
    // Copied out so the hook may itself fail a check without deadlocking on the slot.
    std::lock_guard<std::mutex> lock(hook_mutex());
    hook = hook_slot();
  }
  in_hook = true;
  try {
    hook(info);
  } catch (...) {
    in_hook = false;
    throw;
  }
  in_hook = false;
  throw Panic(std::move(info));
}

}  // namespace noxar

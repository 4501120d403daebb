#pragma once
// The one table between signals and Windows codes, used for the exit code of a process a signal
// ended and for the exception a crash watcher records when a fatal signal goes unhandled.
//
//   signal   exit code    exception code
//   SIGSEGV  0xC0000005   0xC0000005  access violation
//   SIGBUS   0xC0000006   0xC0000006  in-page error
//   SIGILL   0xC000001D   0xC000001D  illegal instruction
//   SIGFPE   0xC0000094   0xC0000094  integer divide by zero
//   SIGTRAP  1            0x80000003  breakpoint
//   SIGABRT  3            0x40000015  fatal application exit (abort())
//   SIGINT   0xC000013A   -           Ctrl+C exit; not an exception
//   other    1            -           ended from outside
//
// Only the signals with an exception code are crashes; the others end a process without one.

#include <cstdint>
#include <optional>

namespace noxar::platform {

struct SignalCodes {
  int signal;
  std::uint32_t exit_code;
  std::optional<std::uint32_t> exception_code;
};

// The row of `signal`; the "other" row for a signal the table does not name.
SignalCodes signal_codes(int signal);

}  // namespace noxar::platform

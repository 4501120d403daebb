/*
 * Translates signal numbers into Windows-style codes through a small fixed table.
 */
#include "platform/signal_codes.hpp"

#include <signal.h>

#include <array>

namespace noxar::platform {

namespace {

const std::array<SignalCodes, 7> kTable = {{
    {SIGSEGV, 0xC0000005u, 0xC0000005u},
    {SIGBUS, 0xC0000006u, 0xC0000006u},
    {SIGILL, 0xC000001Du, 0xC000001Du},
    {SIGFPE, 0xC0000094u, 0xC0000094u},
    {SIGTRAP, 1u, 0x80000003u},
    {SIGABRT, 3u, 0x40000015u},
    {SIGINT, 0xC000013Au, std::nullopt},
}};

}  // namespace

SignalCodes signal_codes(int signal) {
  for (const SignalCodes& row : kTable) {
    if (row.signal == signal) return row;
  }
  // A signal without a row, such as SIGKILL, gets exit code 1 and an empty last field.
  return {signal, 1u, std::nullopt};
}

}  // namespace noxar::platform

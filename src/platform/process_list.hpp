#pragma once
// The system's process listing tool ("tasklist.exe" on Windows). Here a lister over /proc that
// takes the same switches and writes the same CSV lines:
//   "SkyrimSE.exe","4242","Console","1","123,456 K"
// with CR LF line ends, and the INFO line when nothing matches.

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace noxar::platform {

struct ToolOutput {
  std::uint32_t exit_code = 0;
  std::string out;  // standard output, as bytes
  std::string err;  // standard error, as bytes
};

// Understands "/FI" "IMAGENAME eq <name>" (the name without regard to ASCII case), "/FO" "CSV"
// and "/NH"; any other switch ends with exit code 1 and a message on standard error, as the tool
// does. Error: the system's description when the process table cannot be read at all.
Result<ToolOutput> run_process_list(const std::vector<std::string>& args);

}  // namespace noxar::platform

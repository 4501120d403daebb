#pragma once
// Opening an address in the player's default browser.

#include <string>

namespace noxar::shell {

// Starts the default handler of the address's scheme; false when there is none or it could not
// be started. The handler runs in a process group of its own and, with whatever it leaves
// behind, is collected by the orphan collection once it ends, so no opened link stays a zombie.
bool open_in_default_browser(const std::string& url);

}  // namespace noxar::shell

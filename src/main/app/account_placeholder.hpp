#pragma once
// Stand-in for the launcher account's managed state until the account subsystem exists: the
// `account` state is registered so the set-up runs every step; the account commands answer
// that they are not available yet.

namespace noxar::app {

struct AccountServicePlaceholder {};

inline AccountServicePlaceholder create_launcher_account_placeholder() { return {}; }

}  // namespace noxar::app

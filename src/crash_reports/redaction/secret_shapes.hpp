#pragma once
// Secrets known by their shape alone, with no key word before them that the credential rules
// know: the published token forms of code hosts (GitHub "ghp_…", "github_pat_…", GitLab
// "glpat-…", Bitbucket "ATBB…"), cloud key ids (AWS "AKIA…" and its kin, Google "AIza…"), chat bot
// tokens (Discord's three dotted parts, Telegram's "<bot id>:<secret>", Slack "xoxb-…"); and a
// long hexadecimal value (also "0x"-prefixed or grouped) or base64 value shortly after a word that
// names a ticket, a session or a token in any letter case, also joined to other words
// ("GetAuthSessionTicket", "m_authToken"). A file's hash with no such word before it is no secret.

#include <string_view>

namespace noxar::crash_reports {

// `line` is valid UTF-8 without line ends.
bool has_secret_shape(std::string_view line);

}  // namespace noxar::crash_reports

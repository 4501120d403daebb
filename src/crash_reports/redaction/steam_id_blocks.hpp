#pragma once
// Steam account numbers that only the lines before them make recognisable: a column of a CSV
// table whose header names it for Steam accounts ("accountid", "SteamID32", "friend_id"; comma,
// semicolon, tab or bar between the fields), and the keys of the friends block in Steam's
// "localconfig.vdf", each an account number ("friends" { "12345678" { "name" … } }). Each such
// number becomes "[Steam ID removed]"; a line that is no row ends the table.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace noxar::crash_reports {

// Follows one text line by line; one per text redacted.
class SteamIdBlocks {
 public:
  // The line with the account numbers it holds as a row or key replaced.
  std::string apply(std::string_view line);

 private:
  std::string apply_table(std::string_view line);
  std::string apply_friends(std::string_view line);

  char separator_ = 0;  // of the table being read; 0 while none
  std::size_t fields_ = 0;
  std::vector<std::size_t> columns_;
  bool friends_named_ = false;  // "friends" read, its "{" not yet
  int friends_depth_ = 0;       // braces open inside the friends block
};

}  // namespace noxar::crash_reports

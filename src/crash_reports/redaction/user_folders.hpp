#pragma once
// User folders in every form a log writes them: Windows profiles with or without a drive
// ("C:\Users\Jane Doe", "\Users\Jane", "/mnt/c/Users/Jane", "/c/Users/Jane"), Unix homes and
// removable media ("/home/jane", "/run/media/jane", "/root"), also as a Windows program run on
// Linux sees them ("Z:\home\jane"), and the user's own home folders wherever they lie. Between
// the parts any run of slashes and backslashes counts, so escaped forms ("C:\\Users\\Jane",
// "\/home\/jane") are found as well. The folder and the name become "%USERPROFILE%"; what follows
// keeps the separators the line used. In a UNC path ("\\DESKTOP-7QJ1K2L\C$\Users\Jane") the
// machine's name becomes "[name removed]" and the share stays, as a drive would, with the
// separator after it. Shared profiles (Public, Default, All Users, Proton's steamuser) stay.

#include <string>
#include <string_view>
#include <vector>

namespace noxar::crash_reports {

inline constexpr std::string_view kUserProfile = "%USERPROFILE%";

// `homes`: the user's own home folders as absolute paths, the longest first.
std::string replace_user_folders(std::string_view line, const std::vector<std::string>& homes);

}  // namespace noxar::crash_reports

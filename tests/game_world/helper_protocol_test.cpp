/*
 * Checks how text from the helper becomes typed events: LineSplitter cuts the incoming bytes into
 * lines, and parse_helper_line turns one line into one HelperEvent or refuses it. A last test
 * covers the path conversion between Windows and the local file system.
 */
#include "game_world/helper_protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_world/windows_paths.hpp"

namespace noxar::game_world {
namespace {

TEST(HelperProtocol, GoodLinesAreRead) {
  // A refused line is reported with its text and yields a default event, so the std::get around
  // the call may then throw as well.
  auto event = [](std::string_view line) {
    auto parsed = parse_helper_line(line);
    EXPECT_TRUE(parsed.ok()) << line;
    return parsed.ok() ? std::move(parsed).value() : HelperEvent{};
  };
  // Exit codes are decimal and fill 32 unsigned bits: 3221225477 is 0xC0000005.
  EXPECT_EQ(std::get<GameExit>(event("exit 3221225477")).code, 0xC0000005u);
  EXPECT_EQ(std::get<GameExit>(event("exit 4294967295")).code, 0xFFFFFFFFu);
  EXPECT_EQ(std::get<GameFound>(event("game 1234")).pid, 1234u);
  EXPECT_EQ(std::get<LoaderExit>(event("loader-exit 0")).code, 0u);
  const auto failed = std::get<LoaderFailed>(event("loader-failed 2 File not found. "));
  EXPECT_EQ(failed.error, 2u);
  EXPECT_EQ(failed.text, "File not found. ");

  // Code, address and parameters are hexadecimal without a prefix, but the thread id is decimal:
  // "10" gives 16 while "284" stays 284.
  const auto crash = std::get<Crash>(event("crash c0000005 0 14000b3c2 284 1 10"));
  EXPECT_EQ(crash.code, 0xC0000005u);
  EXPECT_EQ(crash.address, 0x14000b3c2u);
  EXPECT_EQ(crash.thread_id, 284u);
  EXPECT_EQ(crash.parameters, (std::vector<std::uint64_t>{1, 0x10}));
  // The path comes last and runs to the end of the line, which is why it may hold spaces.
  const auto module = std::get<CrashModule>(event("module 140000000 4e000 Z:\\a b\\SkyrimSE.exe"));
  EXPECT_EQ(module.base, 0x140000000u);
  EXPECT_EQ(module.size, 0x4e000u);
  EXPECT_EQ(module.path, "Z:\\a b\\SkyrimSE.exe");

  EXPECT_TRUE(std::get<Dump>(event("dump 1")).captured);
  const auto dump = std::get<Dump>(event("dump 0 write 5"));
  EXPECT_EQ(dump.why, "write");
  EXPECT_EQ(dump.error, 5u);

  // The persona travels as hexadecimal bytes, so 48 69 reads "Hi"; a lone "-" means there is none.
  const auto account = std::get<SteamAccountAnswer>(event("steam-account 76561197960287930 4869"));
  EXPECT_EQ(account.steam_id, 76561197960287930u);
  EXPECT_EQ(account.persona, "Hi");
  EXPECT_FALSE(std::get<SteamAccountAnswer>(event("steam-account 1 -")).persona.has_value());
  EXPECT_EQ(std::get<SteamTicketAnswer>(event("steam-ticket-answer 00ff")).payload,
            (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(std::get<SteamFailure>(event("steam-fail not-started")).why, "not-started");
}

TEST(HelperProtocol, BadLinesAreRefused) {
  // Near misses of valid lines: 4294967296 is one above the 32-bit range, "abc" is half a byte
  // short, and the long crash line carries 16 parameters.
  for (const std::string line :
       {"", "exit", "exit ", "exit -1", "exit 4294967296", "exit 12 ", "exit 1 2", "exit 0x10",
        "game", "game  5", "unknown 1", "crash c0000005 0 1", "crash zz 0 1 2",
        "crash 1 0 1 2 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", "module 1 2", "dump 2",
        "dump 1 write", "dump 0 write x", "steam-account 1", "steam-account 1 abc",
        "steam-account x -", "steam-ticket-answer 0g", "steam-fail", "capturing now",
        "loader-failed 2", "EXIT 1"}) {
    EXPECT_FALSE(parse_helper_line(line).ok()) << '"' << line << '"';
  }
}

TEST(HelperProtocol, LinesAreCutWithinTheLimits) {
  LineSplitter lines;
  lines.add("game 1\r\nexit");
  EXPECT_EQ(*lines.next().value(), "game 1");
  EXPECT_FALSE(lines.next().value().has_value());  // the rest is not a whole line yet
  lines.add(" 0\n");
  EXPECT_EQ(*lines.next().value(), "exit 0");

  LineSplitter longest;
  longest.add(std::string(kMaxLineBytes, 'a') + "\n");
  EXPECT_TRUE(longest.next().ok());
  LineSplitter too_long;
  // Fails without a newline in sight, so an endless line cannot pile up in memory.
  too_long.add(std::string(kMaxLineBytes + 1, 'a'));
  EXPECT_FALSE(too_long.next().ok());
  too_long.add("\n");
  EXPECT_FALSE(too_long.next().ok());  // broken for good

  LineSplitter many;
  std::string text;
  // The <= adds one line more than the limit, and only that last one is refused.
  for (std::size_t i = 0; i <= kMaxLines; ++i) text += "capturing\n";
  many.add(text);
  for (std::size_t i = 0; i < kMaxLines; ++i) ASSERT_TRUE(many.next().ok()) << i;
  EXPECT_FALSE(many.next().ok());
}

TEST(WindowsPaths, PathsCrossBetweenTheWorlds) {
  EXPECT_EQ(windows_path("/games/Skyrim Special Edition/"), "Z:\\games\\Skyrim Special Edition\\");
  // Z: stands for the local root and needs no prefix; other drives resolve through the prefix's
  // dosdevices and give nothing without one.
  EXPECT_EQ(local_path("Z:\\games\\a.dll", std::nullopt), std::filesystem::path("/games/a.dll"));
  EXPECT_EQ(local_path("c:\\windows\\ntdll.dll", std::filesystem::path("/p")),
            std::filesystem::path("/p/dosdevices/c:/windows/ntdll.dll"));
  EXPECT_FALSE(local_path("C:\\windows\\ntdll.dll", std::nullopt).has_value());
  EXPECT_FALSE(local_path("\\\\server\\share", std::nullopt).has_value());
}

}  // namespace
}  // namespace noxar::game_world

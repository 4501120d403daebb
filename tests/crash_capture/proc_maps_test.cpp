/*
 * Checks the parsing of what Linux reports about a process under /proc: its memory mappings, its
 * signal masks and the area holding its arguments and environment. Modules are derived from the
 * mappings, and the part of a thread's stack to copy is derived from the mappings, the stack
 * pointer and the argument area. Most inputs are fixed texts, so the results do not depend on the
 * machine; one check reads the test process's own stat file.
 */
#include "crash_capture/proc_maps.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

namespace noxar::crash_capture {
namespace {

// As the kernel lists a program, its libraries (one with its .bss gap) and anonymous memory.
constexpr const char* kMaps =
    "55d0c0a00000-55d0c0a01000 r--p 00000000 08:01 1001                       /opt/game/bin/Sky "
    "rim\n"
    "55d0c0a01000-55d0c0a03000 r-xp 00001000 08:01 1001                       /opt/game/bin/Sky "
    "rim\n"
    "55d0c0a03000-55d0c0a04000 rw-p 00003000 08:01 1001                       /opt/game/bin/Sky "
    "rim\n"
    "55d0c1000000-55d0c1021000 rw-p 00000000 00:00 0                          [heap]\n"
    "7f0000000000-7f0000001000 r--p 00000000 08:01 2002                       /lib/libz.so\n"
    "7f0000001000-7f0000004000 r-xp 00001000 08:01 2002                       /lib/libz.so\n"
    "7f0000004000-7f0000005000 rw-p 00000000 00:00 0 \n"
    "7f0000005000-7f0000006000 rw-p 00004000 08:01 2002                       /lib/libz.so\n"
    "7f0000100000-7f0000200000 r--p 00000000 08:01 3003                       "
    "/usr/share/locale.bin\n"
    "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0                          [stack]\n"
    "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n";

TEST(ProcMapsTest, ModulesAreTheExecutableFilesWithTheirWholeRange) {
  const auto maps = parse_proc_maps(kMaps);
  ASSERT_EQ(maps.size(), 11u);
  EXPECT_EQ(maps[1].start, 0x55d0c0a01000u);
  EXPECT_TRUE(maps[1].executable);
  EXPECT_FALSE(maps[1].writable);
  EXPECT_EQ(maps[1].offset, 0x1000u);
  EXPECT_EQ(maps[0].path, "/opt/game/bin/Sky rim") << "blanks inside a path are kept";
  EXPECT_EQ(maps[6].path, "");

  const auto modules = modules_from_maps(maps);
  // The locale file has a path but no executable mapping, and [vsyscall] is executable but no
  // file. Neither property is enough alone.
  ASSERT_EQ(modules.size(), 2u) << "data files and pseudo mappings are no modules";
  EXPECT_EQ(modules[0].name, "Sky rim");
  EXPECT_EQ(modules[0].base, 0x55d0c0a00000u);
  EXPECT_EQ(modules[0].size, 0x4000u);
  EXPECT_EQ(modules[1].name, "libz.so");
  // The range runs from the first mapping's start to the last one's end, 0x7f0000006000 -
  // 0x7f0000000000, with the unnamed mapping at 0x4000 inside it.
  EXPECT_EQ(modules[1].size, 0x6000u) << "the anonymous gap between segments belongs to it";

  EXPECT_EQ(module_at(modules, 0x55d0c0a0247a), &modules[0]);
  // The last byte of the library is still inside; the next address is its end, which is exclusive.
  EXPECT_EQ(module_at(modules, 0x7f0000005fff), &modules[1]);
  EXPECT_EQ(module_at(modules, 0x7f0000006000), nullptr);
  EXPECT_EQ(module_at(modules, 0x10), nullptr);
}

// Each bad line stands between two good ones. The line before it must be kept and the one after it
// must not appear, so a parser that skipped bad lines would fail.
TEST(ProcMapsTest, AMalformedLineEndsTheList) {
  for (const char* bad :
       {"zz-1 r-xp 0 08:01 1 /a\n", "1000-2000 r-x 0 08:01 1 /a\n", "2000-1000 r-xp 0 08:01 1 /a\n",
        "1000-2000 r-xp 0 0801 1 /a\n", "1000-2000 r-xp 0 08:01 x /a\n", "1000-2000 r-xp\n",
        "11112222333344445-2000 r-xp 0 08:01 1 /a\n"}) {
    // The last bad line has an address of 17 hex digits, more than 64 bits can hold.
    const std::string text = std::string("1000-2000 r-xp 00000000 08:01 7 /ok\n") + bad +
                             "3000-4000 r-xp 00000000 08:01 8 /later\n";
    const auto maps = parse_proc_maps(text);
    ASSERT_EQ(maps.size(), 1u) << bad;
    EXPECT_EQ(maps[0].path, "/ok");
  }
}

TEST(ProcStatusTest, HandledSignalsComeFromTheCaughtAndIgnoredMasks) {
  const std::string status =
      "Name:\tgame\nSigQ:\t0/63\nSigPnd:\t0000000000000000\nShdPnd:\t0000000000000000\n"
      "SigBlk:\t0000000000000000\nSigIgn:\t0000000000001000\nSigCgt:\t0000000000000400\n";
  const auto dispositions = parse_signal_dispositions(status);
  ASSERT_TRUE(dispositions.has_value());
  // Signal n is bit n - 1 of a mask: SIGSEGV is 11, and 0x400 is bit 10.
  EXPECT_FALSE(signal_unhandled(*dispositions, SIGSEGV)) << "bit 10: caught";
  EXPECT_FALSE(signal_unhandled(*dispositions, SIGPIPE)) << "bit 12: ignored";
  EXPECT_TRUE(signal_unhandled(*dispositions, SIGABRT));
  // Signals run from 1 to 64. Numbers outside that range have no bit in the masks and are reported
  // as not unhandled.
  EXPECT_FALSE(signal_unhandled(*dispositions, 0));
  EXPECT_FALSE(signal_unhandled(*dispositions, 65));

  // A missing mask must not be taken for an empty one, since that would make every signal look
  // uncaught.
  EXPECT_EQ(parse_signal_dispositions("SigIgn:\t0\n"), std::nullopt) << "no caught line";
  EXPECT_EQ(parse_signal_dispositions("SigIgn:\t0\nSigCgt:\tnothex\n"), std::nullopt);
  EXPECT_EQ(parse_signal_dispositions("SigIgn:\t0\nSigCgt:\t00000000000000001\n"), std::nullopt)
      << "more than 64 bits";
}

// /proc/<pid>/stat with the given fields from the fourth on (the state is the third).
std::string stat_line(const std::string& command, const std::map<int, std::string>& fields) {
  // Writes the line up to field 52 and fills each field that was not given with "1", so a test
  // names just the fields it cares about.
  std::string line = "4242 (" + command + ") S";
  for (int field = 4; field <= 52; ++field) {
    const auto found = fields.find(field);
    line += " " + (found == fields.end() ? std::string("1") : found->second);
  }
  return line + "\n";
}

TEST(ProcStatTest, TheArgumentAreaIsFields48To51) {
  // The command name can itself hold ") (", so the fields have to be counted from the last closing
  // parenthesis. Field 48 is where the arguments start and field 51 where the environment ends.
  const auto area =
      parse_argument_area(stat_line("a) (b c", {{48, "140720000000000"}, {51, "140720000004096"}}));
  ASSERT_TRUE(area.has_value()) << "blanks and parentheses inside the name";
  EXPECT_EQ(area->arg_start, 140720000000000u);
  EXPECT_EQ(area->env_end, 140720000004096u);

  struct Row {
    std::string stat;
    const char* why;
  };
  // Every row must give no area at all. In the last one, substr(10) cuts off "4242 (x) S", so the
  // fields are complete and only the parentheses are missing.
  for (const Row& row : {
           Row{stat_line("x", {{48, "0"}, {51, "0"}}), "withheld by the kernel"},
           Row{stat_line("x", {{48, "9000"}, {51, "8000"}}), "ends before it starts"},
           Row{stat_line("x", {{48, "12ab"}, {51, "9000"}}), "not a number"},
           Row{stat_line("x", {{48, "-1"}, {51, "9000"}}), "negative"},
           Row{"4242 (x) S 1 2 3\n", "too few fields"},
           Row{"4242 x S" + stat_line("x", {}).substr(10), "no name in parentheses"},
       }) {
    EXPECT_EQ(parse_argument_area(row.stat), std::nullopt) << row.why;
  }

  // This process's own area holds its environment.
  std::ifstream in("/proc/self/stat");
  std::stringstream text;
  text << in.rdbuf();
  const auto own = parse_argument_area(text.str());
  ASSERT_TRUE(own.has_value()) << text.str();
  ASSERT_NE(environ[0], nullptr);
  // Relies on environ[0] still pointing at the string that the kernel placed on the stack when the
  // process started.
  const auto variable = reinterpret_cast<std::uint64_t>(environ[0]);
  EXPECT_LE(own->arg_start, variable);
  EXPECT_LT(variable, own->env_end);
}

TEST(StackRangeTest, FromJustBelowTheStackPointerUpToTheArgumentsAtMostTheLimit) {
  // A thread's stack with its guard page, a library, and the main stack whose top holds the
  // arguments and the environment.
  const auto maps = parse_proc_maps(
      "7f0000000000-7f0000001000 ---p 00000000 00:00 0 \n"
      "7f0000001000-7f0000801000 rw-p 00000000 00:00 0 \n"
      "7f0001000000-7f0001004000 r--p 00000000 08:01 2002                       /lib/libz.so\n"
      "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0                          [stack]\n");
  ASSERT_EQ(maps.size(), 4u);
  // The arguments begin 0x1000 bytes below the top of the main stack's mapping, so a copy that ran
  // to the mapping's end would take in the environment.
  const ArgumentArea area{0x7ffc00020000, 0x7ffc00020f00};
  constexpr std::uint64_t kMiB = 1u << 20;
  struct Row {
    std::uint64_t sp;
    std::optional<ArgumentArea> area;
    std::uint64_t start;
    std::uint64_t size;
    const char* why;
  };
  // The start is the stack pointer less the 0x80-byte red zone, but never below the mapping; the
  // size ends at the mapping's end, the arguments or the limit, whichever comes first. For the
  // main stack, 0x7ffc0001f000 - 0x80 = 0x7ffc0001ef80, and 0x1080 bytes remain up to the
  // arguments. A pointer below a stack is accepted up to 1 MiB away: 0x7ffbfff00000 is exactly
  // that far, and one byte further gives nothing. Without a known argument area the main stack is
  // left out altogether.
  for (const Row& row : {
           Row{0x7f0000400000, area, 0x7f00003fff80, kMiB, "deep in a thread's stack: the limit"},
           Row{0x7f0000800f00, area, 0x7f0000800e80, 0x180, "near its top: to the mapping's end"},
           Row{0x7f0000001010, area, 0x7f0000001000, kMiB, "the red zone stops at the mapping"},
           Row{0x7f0000000ff8, area, 0x7f0000001000, kMiB, "overflowed into the guard page"},
           Row{0x7ffc0001f000, area, 0x7ffc0001ef80, 0x1080, "main stack: up to the arguments"},
           Row{0x7ffbffffff00, area, 0x7ffc00000000, 0x20000, "overflowed below the main stack"},
           Row{0x7ffbfff00000, area, 0x7ffc00000000, 0x20000, "a whole guard gap below it"},
           Row{0x7ffbffefffff, area, 0, 0, "further below: no stack"},
           Row{0x7ffc00020100, area, 0, 0, "inside the arguments"},
           Row{0x7ffc0001f000, std::nullopt, 0, 0, "arguments unknown: nothing of the main stack"},
           Row{0x7f0000400000, std::nullopt, 0x7f00003fff80, kMiB, "a thread's stack has none"},
           Row{0x7f0000fff000, area, 0, 0, "below read-only file memory"},
           Row{0, area, 0, 0, "no stack pointer"},
           Row{0x7ffc00021000, area, 0, 0, "above every mapping"},
       }) {
    const MemoryRange range = stack_range(maps, row.sp, row.area);
    EXPECT_EQ(range.size, row.size) << row.why;
    // An empty range means that nothing is copied, so its start has no meaning and is not
    // compared.
    if (row.size > 0) {
      EXPECT_EQ(range.start, row.start) << row.why;
    }
  }
}

}  // namespace
}  // namespace noxar::crash_capture

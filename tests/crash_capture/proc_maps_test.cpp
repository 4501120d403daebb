#include "crash_capture/proc_maps.hpp"

#include <gtest/gtest.h>
#include <signal.h>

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
  ASSERT_EQ(modules.size(), 2u) << "data files and pseudo mappings are no modules";
  EXPECT_EQ(modules[0].name, "Sky rim");
  EXPECT_EQ(modules[0].base, 0x55d0c0a00000u);
  EXPECT_EQ(modules[0].size, 0x4000u);
  EXPECT_EQ(modules[1].name, "libz.so");
  EXPECT_EQ(modules[1].size, 0x6000u) << "the anonymous gap between segments belongs to it";

  EXPECT_EQ(module_at(modules, 0x55d0c0a0247a), &modules[0]);
  EXPECT_EQ(module_at(modules, 0x7f0000005fff), &modules[1]);
  EXPECT_EQ(module_at(modules, 0x7f0000006000), nullptr);
  EXPECT_EQ(module_at(modules, 0x10), nullptr);
}

TEST(ProcMapsTest, AMalformedLineEndsTheList) {
  for (const char* bad :
       {"zz-1 r-xp 0 08:01 1 /a\n", "1000-2000 r-x 0 08:01 1 /a\n", "2000-1000 r-xp 0 08:01 1 /a\n",
        "1000-2000 r-xp 0 0801 1 /a\n", "1000-2000 r-xp 0 08:01 x /a\n", "1000-2000 r-xp\n",
        "11112222333344445-2000 r-xp 0 08:01 1 /a\n"}) {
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
  EXPECT_FALSE(signal_unhandled(*dispositions, SIGSEGV)) << "bit 10: caught";
  EXPECT_FALSE(signal_unhandled(*dispositions, SIGPIPE)) << "bit 12: ignored";
  EXPECT_TRUE(signal_unhandled(*dispositions, SIGABRT));
  EXPECT_FALSE(signal_unhandled(*dispositions, 0));
  EXPECT_FALSE(signal_unhandled(*dispositions, 65));

  EXPECT_EQ(parse_signal_dispositions("SigIgn:\t0\n"), std::nullopt) << "no caught line";
  EXPECT_EQ(parse_signal_dispositions("SigIgn:\t0\nSigCgt:\tnothex\n"), std::nullopt);
  EXPECT_EQ(parse_signal_dispositions("SigIgn:\t0\nSigCgt:\t00000000000000001\n"), std::nullopt)
      << "more than 64 bits";
}

}  // namespace
}  // namespace noxar::crash_capture

// The dump's layout, and a dump of a real crash read back by LLDB.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "crash_capture/capture.hpp"
#include "crash_capture/minidump_writer.hpp"
#include "watch_fixture.hpp"

namespace noxar::crash_capture::testing {
namespace {

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, &b[at], 4);
  return v;
}
std::uint64_t u64(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint64_t v = 0;
  std::memcpy(&v, &b[at], 8);
  return v;
}

TEST(MinidumpTest, StreamsPointAtContextsStacksAndNames) {
  DumpContent content;
  content.process_id = 77;
  DumpThread thread;
  thread.id = 78;
  thread.regs.rip = 0x401000;
  thread.regs.rsp = 0x7000;
  thread.regs.rax = 0x1111;
  thread.regs.r15 = 0xF15;
  thread.stack_start = 0x6F80;
  thread.stack = std::vector<std::uint8_t>(256, 0xAB);
  content.threads.push_back(thread);
  content.modules.push_back({"/opt/game.exe", 0x400000, 0x2000, {}});
  content.exception = {78, 0xC0000005u, 0, 0x401000, {1, 0x10}};
  const std::vector<std::uint8_t> dump = build_minidump(content);

  ASSERT_GE(dump.size(), 32u);
  EXPECT_EQ(std::memcmp(dump.data(), "MDMP", 4), 0);
  const std::uint32_t streams = u32(dump, 8);
  const std::uint32_t directory = u32(dump, 12);
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> found;  // type: size, rva
  for (std::uint32_t i = 0; i < streams; ++i) {
    const std::size_t at = directory + 12 * i;
    found[u32(dump, at)] = {u32(dump, at + 4), u32(dump, at + 8)};
    ASSERT_LE(u32(dump, at + 8) + u32(dump, at + 4), dump.size());
  }
  for (std::uint32_t type : {3u, 4u, 5u, 6u, 7u, 15u}) EXPECT_TRUE(found.count(type)) << type;

  // Thread list: one thread whose context holds the registers at their documented offsets.
  const std::uint32_t threads = found[3].second;
  EXPECT_EQ(u32(dump, threads), 1u);
  EXPECT_EQ(u32(dump, threads + 4), 78u);
  EXPECT_EQ(u64(dump, threads + 4 + 24), 0x6F80u);
  EXPECT_EQ(u32(dump, threads + 4 + 32), 256u);
  const std::uint32_t stack = u32(dump, threads + 4 + 36);
  EXPECT_EQ(dump[stack], 0xAB);
  EXPECT_EQ(u32(dump, threads + 4 + 40), 1232u);
  const std::uint32_t context = u32(dump, threads + 4 + 44);
  EXPECT_EQ(u32(dump, context + 0x30), 0x0010001Fu);
  EXPECT_EQ(u64(dump, context + 0x78), 0x1111u);
  EXPECT_EQ(u64(dump, context + 0x98), 0x7000u);
  EXPECT_EQ(u64(dump, context + 0xF0), 0xF15u);
  EXPECT_EQ(u64(dump, context + 0xF8), 0x401000u);

  // Module list: base, size and the name as counted UTF-16.
  const std::uint32_t modules = found[4].second;
  EXPECT_EQ(u32(dump, modules), 1u);
  EXPECT_EQ(u64(dump, modules + 4), 0x400000u);
  EXPECT_EQ(u32(dump, modules + 12), 0x2000u);
  const std::uint32_t name = u32(dump, modules + 4 + 20);
  EXPECT_EQ(u32(dump, name), 2u * 13);
  EXPECT_EQ(dump[name + 4], '/');
  EXPECT_EQ(found[4].first, 4u + 108);

  // Exception: thread, code, address, parameters and the thread's context.
  const std::uint32_t exception = found[6].second;
  EXPECT_EQ(u32(dump, exception), 78u);
  EXPECT_EQ(u32(dump, exception + 8), 0xC0000005u);
  EXPECT_EQ(u64(dump, exception + 24), 0x401000u);
  EXPECT_EQ(u32(dump, exception + 32), 2u);
  EXPECT_EQ(u64(dump, exception + 40), 1u);
  EXPECT_EQ(u64(dump, exception + 48), 0x10u);
  EXPECT_EQ(u32(dump, exception + 164), context);

  // Memory list: the stack, shared with the thread record.
  const std::uint32_t memory = found[5].second;
  EXPECT_EQ(u32(dump, memory), 1u);
  EXPECT_EQ(u64(dump, memory + 4), 0x6F80u);
  EXPECT_EQ(u32(dump, memory + 16), stack);

  EXPECT_EQ(found[7].first, 56u);
  EXPECT_EQ(u32(dump, found[15].second + 8), 77u);
}

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

TEST_F(WatchTest, LldbFindsTheCrashingThreadAndTheFaultingModule) {
  if (std::system("command -v lldb >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "lldb is not installed; scripts/setup installs it";
  }
  start_target({"write"});
  watch();
  EXPECT_EQ(target_exit(), 0xC0000005u);
  const ExceptionRecord record = exception_file();
  ASSERT_TRUE(record.dump_captured);
  const std::string out =
      run("timeout 60 lldb --batch --no-lldbinit --core '" + (folder_ / kDumpFileName).string() +
          "' -o 'thread list' -o 'bt 1' </dev/null 2>&1");
  char tid[32];
  std::snprintf(tid, sizeof tid, "tid = 0x%04x,", record.thread_id);
  // The selected thread ("*") is the one that raised the exception, stopped in our program.
  const auto selected = out.find("* thread #");
  ASSERT_NE(selected, std::string::npos) << out;
  const std::string line = out.substr(selected, out.find('\n', selected) - selected);
  EXPECT_NE(line.find(tid), std::string::npos) << out;
  EXPECT_NE(line.find("Exception 0xc0000005"), std::string::npos) << out;
  EXPECT_NE(line.find(kTargetName), std::string::npos) << out;
  EXPECT_NE(out.find("frame #0: "), std::string::npos) << out;
  EXPECT_NE(out.find("  thread #2: "), std::string::npos) << "the waiting main thread: " << out;
}

}  // namespace
}  // namespace noxar::crash_capture::testing

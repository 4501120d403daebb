// The dump's layout, and dumps of real crashes: read back by LLDB, and what they hold of the
// target's memory.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "crash_capture/capture.hpp"
#include "crash_capture/minidump_writer.hpp"
#include "crash_capture/proc_maps.hpp"
#include "watch_fixture.hpp"

namespace noxar::crash_capture::testing {
namespace {

// Copies the bytes out with memcpy because fields in a dump need not be aligned. A read that would
// run past the end gives 0, so a dump cut short fails an expectation instead of reading outside
// the string. The value is taken in host order, which matches the dump's little-endian fields on
// x86-64.
std::uint32_t u32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, &b[at], 4);
  return v;
}
std::uint64_t u64(std::string_view b, std::size_t at) {
  std::uint64_t v = 0;
  if (at + 8 <= b.size()) std::memcpy(&v, &b[at], 8);
  return v;
}

// The parts of a dump the tests look at, found through its stream directory.
struct DumpView {
  // The rva members are offsets from the start of the dump, so they index `bytes` directly. `rsp`
  // comes from the thread's saved context and not from the thread record, which lets a test
  // compare it with where the stack copy starts.
  struct Thread {
    std::uint32_t id;
    std::uint64_t stack_start;
    std::uint32_t stack_size;
    std::uint32_t stack_rva;
    std::uint32_t context_rva;
    std::uint64_t rsp;
  };
  struct Module {
    std::string path;  // ASCII paths only
    std::string code_view;
  };
  std::string bytes;
  // A second directory entry of the same type would replace the first, so the map shows one stream
  // per type.
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> streams;  // type: size, rva
  std::vector<Thread> threads;
  std::vector<Module> modules;

  // Reads the directory first, since the thread and module lists are then found through rva(). The
  // checks are EXPECT and not ASSERT because gtest's fatal assertions cannot be used in a
  // constructor, so parsing goes on after a failed check.
  explicit DumpView(std::string dump) : bytes(std::move(dump)) {
    EXPECT_EQ(bytes.substr(0, 4), "MDMP");
    const std::uint32_t count = u32(bytes, 8);
    const std::uint32_t directory = u32(bytes, 12);
    for (std::uint32_t i = 0; i < count; ++i) {
      // Directory entries are 12 bytes: type, size, rva. With the directory at 32, entry 2 starts
      // at 32 + 24 = 56.
      const std::size_t at = directory + 12 * i;
      streams[u32(bytes, at)] = {u32(bytes, at + 4), u32(bytes, at + 8)};
      // The sum is made in 64 bits, so a huge offset and size cannot wrap round to a small number
      // and pass.
      EXPECT_LE(std::uint64_t{u32(bytes, at + 8)} + u32(bytes, at + 4), bytes.size());
    }
    const std::uint32_t list = rva(3);
    for (std::uint32_t i = 0; i < u32(bytes, list); ++i) {
      // Thread records are 48 bytes each and follow a 4-byte count, so record 1 starts at list +
      // 52. The context's size sits at offset 40 and its rva at 44.
      const std::size_t at = list + 4 + 48 * i;
      const std::uint32_t context = u32(bytes, at + 44);
      threads.push_back({u32(bytes, at), u64(bytes, at + 24), u32(bytes, at + 32),
                         u32(bytes, at + 36), context, u64(bytes, context + 0x98)});
    }
    const std::uint32_t module_list = rva(4);
    for (std::uint32_t i = 0; i < u32(bytes, module_list); ++i) {
      // Module records are 108 bytes each after the count. The name's rva is at offset 20, the
      // size of the debug record at 76 and its rva at 80.
      const std::size_t at = module_list + 4 + 108 * i;
      const std::uint32_t name = u32(bytes, at + 20);
      Module module;
      // The name's length is counted in bytes of UTF-16, hence the halving. Taking just the low
      // byte of each unit is what limits `path` to ASCII.
      for (std::uint32_t c = 0; c < u32(bytes, name) / 2; ++c)
        module.path += bytes[name + 4 + 2 * c];
      // A module without a record has size 0 and rva 0, which yields an empty string here.
      module.code_view = bytes.substr(u32(bytes, at + 80), u32(bytes, at + 76));
      modules.push_back(std::move(module));
    }
  }
  // Gives 0 for a type the directory lacks. Offset 0 is the dump's own header, so it can never be
  // a real stream position.
  std::uint32_t rva(std::uint32_t type) const {
    const auto found = streams.find(type);
    return found == streams.end() ? 0 : found->second.second;
  }
  // The pointer leads into `threads`, so it lasts only as long as the view. Null means that the
  // dump has no such thread.
  const Thread* thread(std::uint32_t id) const {
    for (const Thread& t : threads) {
      if (t.id == id) return &t;
    }
    return nullptr;
  }
};

TEST(MinidumpTest, StreamsPointAtContextsStacksAndNames) {
  DumpContent content;
  content.process_id = 77;
  DumpThread thread;
  thread.id = 78;
  thread.regs.rip = 0x401000;
  thread.regs.rsp = 0x7000;
  thread.regs.rax = 0x1111;
  thread.regs.r15 = 0xF15;
  // The copy starts 0x80 bytes below the stack pointer 0x7000, which takes in the 128-byte red
  // zone that x86-64 code may use without moving rsp.
  thread.stack_start = 0x6F80;
  thread.stack = std::vector<std::uint8_t>(256, 0xAB);
  content.threads.push_back(thread);
  // The five ID bytes come back below as a 9-byte debug record: a 4-byte signature and then the
  // ID. The second module has no ID, to show that the record is then left out.
  content.modules.push_back({"/opt/game.exe", 0x400000, 0x2000, {0xC0, 0x9C, 0x4F, 0x4E, 0xE1}});
  content.modules.push_back({"/opt/plain.so", 0x500000, 0x1000, {}});
  content.exception = {78, 11, 1, 0x10};
  const DumpView view([&] {
    const std::vector<std::uint8_t> bytes = build_minidump(content);
    return std::string(bytes.begin(), bytes.end());
  }());
  const std::string& dump = view.bytes;
  for (std::uint32_t type : {3u, 4u, 5u, 6u, 7u, 15u})
    EXPECT_TRUE(view.streams.count(type)) << type;

  // Thread list: one thread whose context holds the registers at their documented offsets.
  ASSERT_EQ(view.threads.size(), 1u);
  const DumpView::Thread& t = view.threads[0];
  EXPECT_EQ(t.id, 78u);
  EXPECT_EQ(t.stack_start, 0x6F80u);
  EXPECT_EQ(t.stack_size, 256u);
  EXPECT_EQ(static_cast<std::uint8_t>(dump[t.stack_rva]), 0xAB);
  // 1232 is the size of the x86-64 Windows CONTEXT structure; readers use it to tell which
  // register layout follows.
  EXPECT_EQ(u32(dump, view.rva(3) + 4 + 40), 1232u);
  EXPECT_EQ(u32(dump, t.context_rva + 0x30), 0x0010001Fu);
  EXPECT_EQ(u64(dump, t.context_rva + 0x78), 0x1111u);
  EXPECT_EQ(t.rsp, 0x7000u);
  EXPECT_EQ(u64(dump, t.context_rva + 0xF0), 0xF15u);
  EXPECT_EQ(u64(dump, t.context_rva + 0xF8), 0x401000u);

  // Module list: base, size, the name as counted UTF-16, and the build ID as an ELF debug record.
  const std::uint32_t modules = view.rva(4);
  EXPECT_EQ(u32(dump, modules), 2u);
  EXPECT_EQ(u64(dump, modules + 4), 0x400000u);
  EXPECT_EQ(u32(dump, modules + 12), 0x2000u);
  const std::uint32_t name = u32(dump, modules + 4 + 20);
  // "/opt/game.exe" has 13 characters, so the count is 26 bytes. The text itself starts after that
  // 4-byte count.
  EXPECT_EQ(u32(dump, name), 2u * 13);
  EXPECT_EQ(dump[name + 4], '/');
  EXPECT_EQ(u32(dump, modules + 4 + 76), 9u);
  EXPECT_EQ(dump.substr(u32(dump, modules + 4 + 80), 9), std::string("LEpB\xC0\x9C\x4F\x4E\xE1"));
  EXPECT_EQ(u32(dump, modules + 4 + 108 + 76), 0u) << "no build ID, no record";
  EXPECT_EQ(u32(dump, modules + 4 + 108 + 80), 0u);
  // The stream covers the count and the two fixed records, 220 bytes in all; names and debug
  // records lie outside it and are reached by rva.
  EXPECT_EQ(view.streams.at(4).first, 4u + 2 * 108);

  // Exception: thread, signal and si_code, address, and the thread's context.
  const std::uint32_t exception = view.rva(6);
  EXPECT_EQ(u32(dump, exception), 78u);
  EXPECT_EQ(u32(dump, exception + 8), 11u);
  EXPECT_EQ(u32(dump, exception + 12), 1u);
  EXPECT_EQ(u64(dump, exception + 24), 0x10u);
  // Offset 32 holds the number of exception parameters. It is zero here because the fault address
  // is carried by the address field alone.
  EXPECT_EQ(u32(dump, exception + 32), 0u);
  EXPECT_EQ(u32(dump, exception + 164), t.context_rva);

  // Memory list: the stack, shared with the thread record.
  const std::uint32_t memory = view.rva(5);
  EXPECT_EQ(u32(dump, memory), 1u);
  EXPECT_EQ(u64(dump, memory + 4), 0x6F80u);
  EXPECT_EQ(u32(dump, memory + 16), t.stack_rva);

  // System information: x86-64 on Linux.
  EXPECT_EQ(view.streams.at(7).first, 56u);
  // The processor architecture fills just the low 16 bits of this word, so the rest is masked off
  // before comparing with 9, which stands for x86-64.
  EXPECT_EQ(u32(dump, view.rva(7)) & 0xFFFF, 9u);
  EXPECT_EQ(u32(dump, view.rva(7) + 20), 0x8201u);
  EXPECT_EQ(u32(dump, view.rva(15) + 8), 77u);
}

// Returns what the command printed and drops its exit status, so callers judge by the text. A pipe
// that cannot be opened gives an empty string. Lines longer than the buffer arrive in pieces and
// are joined again.
std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

bool have_lldb() {
  return std::system("command -v lldb >/dev/null 2>&1") == 0;
}

// LLDB's thread list and the selected thread's backtrace of a dump.
std::string lldb_backtrace(const fs::path& dump) {
  // The time limit and the empty standard input keep a debugger that hangs or asks a question from
  // blocking the test. Skipping the user's init file keeps local settings from changing the
  // output, and errors are merged in so that a failed check can show them.
  return run("timeout 60 lldb --batch --no-lldbinit --core '" + dump.string() +
             "' -o 'thread list' -o 'bt 8' </dev/null 2>&1");
}

// Crashes the target on a second thread while the main one waits, then checks that LLDB selects
// the crashing thread and can name its frames from the dump.
TEST_F(WatchTest, LldbNamesTheCrashingFunctionAndItsCaller) {
  if (!have_lldb()) GTEST_SKIP() << "lldb is not installed; scripts/setup installs it";
  start_target({"write"});
  watch();
  EXPECT_EQ(target_exit(), 0xC0000005u);
  const ExceptionRecord record = exception_file();
  ASSERT_TRUE(record.dump_captured);
  const std::string out = lldb_backtrace(folder_ / kDumpFileName);
  // The trailing comma keeps thread 12 from matching "tid = 123".
  const std::string tid = "tid = " + std::to_string(record.thread_id) + ",";
  // The selected thread ("*") is the one that raised the exception, stopped in our program.
  const auto selected = out.find("* thread #");
  ASSERT_NE(selected, std::string::npos) << out;
  const std::string line = out.substr(selected, out.find('\n', selected) - selected);
  EXPECT_NE(line.find(tid), std::string::npos) << out;
  EXPECT_NE(line.find("signal SIGSEGV"), std::string::npos) << out;
  EXPECT_NE(out.find("  thread #2: "), std::string::npos) << "the waiting main thread: " << out;
  // Symbols come from the program file the build ID names.
  const auto frame0 = out.find("frame #0: ");
  const auto frame1 = out.find("frame #1: ");
  ASSERT_NE(frame0, std::string::npos) << out;
  ASSERT_NE(frame1, std::string::npos) << out;
  EXPECT_NE(out.find("write_to_0x10", frame0), std::string::npos) << out;
  // The function's name must come before the text of frame 1, or it would belong to some caller
  // and not to the frame that faulted.
  EXPECT_LT(out.find("write_to_0x10", frame0), frame1) << out;
  // The caller is looked for anywhere from frame 1 on, so frames in between do not break the
  // check.
  EXPECT_NE(out.find("crash_in_thread", frame1), std::string::npos) << out;
}

// Turns each pair of hex digits into one byte, so "c09c" gives the two bytes C0 9C. A leftover odd
// digit is dropped, and std::stoi throws on a pair that does not start with a hex digit.
std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

TEST_F(WatchTest, ModulesCarryTheirBuildIds) {
  start_target({"write"});
  watch();
  EXPECT_EQ(target_exit(), 0xC0000005u);
  ASSERT_TRUE(exception_file().dump_captured);
  const DumpView view(slurp(folder_ / kDumpFileName));
  // These flags prove that the loop met both modules; without them a dump with an empty module
  // list would pass.
  bool program = false;
  bool libc = false;
  for (const DumpView::Module& module : view.modules) {
    if (module.path == target_program().string()) {
      program = true;
      EXPECT_EQ(module.code_view, "LEpB" + from_hex(NOXAR_CRASH_TARGET_BUILD_ID));
    } else if (module.path.find("/libc.so") != std::string::npos) {
      libc = true;
      EXPECT_EQ(module.code_view.substr(0, 4), "LEpB") << module.path;
      // The C library's ID is not known in advance, so the test asks just for the signature and at
      // least 8 bytes of ID after it.
      EXPECT_GE(module.code_view.size(), 4u + 8) << module.path;
    }
  }
  EXPECT_TRUE(program);
  EXPECT_TRUE(libc);
}

TEST_F(WatchTest, NoDumpHoldsTheTargetsEnvironment) {
  target_ = start_planted_crash_target({"write"});
  // On Linux the main thread's id equals the process id, so the pid also finds that thread in the
  // dump.
  const std::uint32_t pid = target_.pid();
  watch();
  EXPECT_EQ(target_exit(), 0xC0000005u);
  ASSERT_TRUE(exception_file().dump_captured);
  const DumpView view(slurp(folder_ / kDumpFileName));
  // The search covers the whole file and not just the stack copies, so the planted text may not
  // turn up in any stream.
  EXPECT_EQ(view.bytes.find(kPlantedValue), std::string::npos);
  EXPECT_EQ(view.bytes.find(kPlantedName), std::string::npos);
  // The main thread's stack is still there, up to where the arguments begin.
  const DumpView::Thread* main_thread = view.thread(pid);
  ASSERT_NE(main_thread, nullptr);
  // A dump that left out the main stack would pass the searches above for the wrong reason, so
  // some of it must be there.
  EXPECT_GT(main_thread->stack_size, 0u);
  for (const DumpView::Thread& t : view.threads) {
    EXPECT_LE(t.stack_size, kStackCopyLimit) << t.id;
  }
}

TEST_F(WatchTest, AStackOverflowKeepsTheStackFromItsLowestAddress) {
  start_target({"overflow"});
  const std::uint32_t pid = target_.pid();
  watch();
  EXPECT_EQ(target_exit(), 0xC0000005u);
  ASSERT_TRUE(exception_file().dump_captured);
  const DumpView view(slurp(folder_ / kDumpFileName));
  // The recursion runs on the main thread, so the overflowed stack is found under the process id.
  const DumpView::Thread* overflowed = view.thread(pid);
  ASSERT_NE(overflowed, nullptr);
  // The stack pointer lies in the guard gap below the stack; the copy starts just above it.
  EXPECT_LT(overflowed->rsp, overflowed->stack_start);
  // 1 MiB is also the furthest distance below a mapping at which stack_range still takes the stack
  // pointer to belong to it.
  EXPECT_LT(overflowed->stack_start - overflowed->rsp, 1u << 20);
  EXPECT_EQ(overflowed->stack_size, kStackCopyLimit) << "the recursion filled the whole stack";
  if (have_lldb()) {
    const std::string out = lldb_backtrace(folder_ / kDumpFileName);
    // Frame 0 can be named from the saved registers alone. Naming frame 1 needs the copied stack,
    // so the search starts there.
    const auto caller = out.find("frame #1: ");
    ASSERT_NE(caller, std::string::npos) << out;
    EXPECT_NE(out.find("recurse", caller), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace noxar::crash_capture::testing

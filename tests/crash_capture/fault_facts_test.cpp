/*
 * Checks how a crash's raw facts become the values that get reported. Signals are mapped to
 * Windows-style exit and exception codes, the bytes of a faulting instruction tell whether it read
 * or wrote, and a fault together with the module list becomes an exception record. The three steps
 * are tested separately with fixed tables, and no process is crashed.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "crash_capture/capture.hpp"
#include "crash_capture/exception_facts.hpp"
#include "platform/signal_codes.hpp"

namespace noxar::crash_capture {
namespace {

// The exit code and the exception code are separate columns because they can differ: SIGTRAP ends
// with 1 but is reported as 0x80000003. A signal that merely ends the process, such as SIGTERM,
// has an exit code and no exception.
TEST(SignalTableTest, FaultsAreExceptionsAndOtherEndingsAreNot) {
  struct Row {
    int signal;
    std::uint32_t exit_code;
    std::optional<std::uint32_t> exception;
  };
  for (const Row& row :
       {Row{SIGSEGV, 0xC0000005u, 0xC0000005u}, Row{SIGBUS, 0xC0000006u, 0xC0000006u},
        Row{SIGILL, 0xC000001Du, 0xC000001Du}, Row{SIGFPE, 0xC0000094u, 0xC0000094u},
        Row{SIGTRAP, 1u, 0x80000003u}, Row{SIGABRT, 3u, 0x40000015u},
        Row{SIGINT, 0xC000013Au, std::nullopt}, Row{SIGTERM, 1u, std::nullopt},
        Row{SIGKILL, 1u, std::nullopt}}) {
    const platform::SignalCodes codes = platform::signal_codes(row.signal);
    EXPECT_EQ(codes.exit_code, row.exit_code) << row.signal;
    EXPECT_EQ(codes.exception_code, row.exception) << row.signal;
  }
}

TEST(InstructionAccessTest, CommonLoadsAndStoresAreTold) {
  struct Case {
    std::vector<std::uint8_t> code;
    std::optional<std::uint32_t> access;
  };
  // The opcode alone does not settle the access. 0x83 is a compare with 0x3F after it and an add
  // with 0x07, because bits 3 to 5 of that second byte choose the operation (7 and 0). 0xFF is
  // split the same way into call and inc. The last rows end before an operation can be told and
  // must give no answer.
  const Case cases[] = {
      {{0xC7, 0x00, 0x01, 0x00, 0x00, 0x00}, kAccessWrite},  // mov dword [rax], 1
      {{0x48, 0x89, 0x07}, kAccessWrite},                    // mov [rdi], rax
      {{0x66, 0x89, 0x07}, kAccessWrite},                    // mov [rdi], ax
      {{0x8B, 0x07}, kAccessRead},                           // mov eax, [rdi]
      {{0x0F, 0xB6, 0x07}, kAccessRead},                     // movzx eax, byte [rdi]
      {{0x0F, 0x11, 0x07}, kAccessWrite},                    // movups [rdi], xmm0
      {{0x01, 0x07}, kAccessWrite},                          // add [rdi], eax
      {{0x39, 0x07}, kAccessRead},                           // cmp [rdi], eax
      {{0x83, 0x3F, 0x00}, kAccessRead},                     // cmp dword [rdi], 0
      {{0x83, 0x07, 0x01}, kAccessWrite},                    // add dword [rdi], 1
      {{0xFF, 0x17}, kAccessRead},                           // call [rdi]
      {{0xF0, 0xFF, 0x07}, kAccessWrite},                    // lock inc dword [rdi]
      {{0x90}, std::nullopt},
      {{}, std::nullopt},
      {{0x0F}, std::nullopt},
      {{0x83}, std::nullopt},
      {{0x66, 0x66, 0x66}, std::nullopt},
  };
  for (const Case& c : cases) {
    // An empty code has no first byte to print, so its failure message shows -1.
    EXPECT_EQ(instruction_access(c.code), c.access) << (c.code.empty() ? -1 : c.code[0]);
  }
  EXPECT_EQ(access_text(kAccessRead), "read");
  EXPECT_EQ(access_text(kAccessWrite), "write");
  EXPECT_EQ(access_text(kAccessExecute), "execute");
  EXPECT_EQ(access_text(kAccessUnknown), "unknown");
}

TEST(ExceptionRecordTest, TheFaultingModuleIsNamedOnlyWhenItHoldsTheAddress) {
  const std::vector<ModuleRange> modules = {
      {"/nowhere/game.exe", "game.exe", 0x400000, 0x1000},
      {"/nowhere/korvane.DLL", "korvane.DLL", 0x500000, 0x1000},
      {"/nowhere/other.dll", "other.dll", 0x600000, 0x1000},
  };
  FaultFacts fault{0xC0000005u, 0x400123, {kAccessWrite, 0x10}, 9};
  // 0x400123 lies in the first module, which spans 0x400000 up to 0x401000, so the rva is 0x123.
  ExceptionRecord record = build_exception_record(fault, modules, 5);
  EXPECT_EQ(record.exception_code, "0xC0000005");
  EXPECT_EQ(record.module, "game.exe");
  EXPECT_EQ(record.rva, "0x123");
  EXPECT_EQ(record.access, "write");
  EXPECT_EQ(record.invalid_address, "0x10");
  EXPECT_EQ(record.loaded_modules.size(), 3u);

  // The last module ends at 0x601000, so this address belongs to none, and both the module and the
  // rva stay unset.
  fault.address = 0x700000;
  fault.parameters = {kAccessRead};
  record = build_exception_record(fault, modules, 5);
  EXPECT_EQ(record.module, std::nullopt);
  EXPECT_EQ(record.rva, std::nullopt);
  EXPECT_EQ(record.access, std::nullopt) << "one parameter is not enough";

  fault.code = 0x80000003u;
  // Both parameters are present again, so the missing access can only come from the changed
  // exception code.
  fault.parameters = {kAccessRead, 0x10};
  record = build_exception_record(fault, modules, 5);
  EXPECT_EQ(record.exception_code, "0x80000003");
  EXPECT_EQ(record.access, std::nullopt) << "only an access violation has access details";

  // More modules than the limit allows: the record keeps kMaxListedModules of them and does not
  // fail.
  std::vector<ModuleRange> many(300, modules[2]);
  EXPECT_EQ(build_exception_record(fault, many, 5).loaded_modules.size(), kMaxListedModules);
}

}  // namespace
}  // namespace noxar::crash_capture

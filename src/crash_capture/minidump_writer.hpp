#pragma once
// A minidump in the published format ("MDMP"): system information, the thread list with x86-64
// register contexts and stacks, the module list, the exception and the memory list, in the shape
// of a "normal" dump (stacks, no heap).
// It is written in the format's Linux form, as the process it shows is one: the Linux platform id,
// the signal as the exception, and the modules' ELF build IDs as their debug records, by which
// debuggers find their symbols.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace noxar::crash_capture {

// The x86-64 register file as the kernel hands it to a tracer (user_regs_struct order).
struct GeneralRegisters {
  std::uint64_t r15, r14, r13, r12, rbp, rbx, r11, r10, r9, r8, rax, rcx, rdx, rsi, rdi, orig_rax,
      rip, cs, eflags, rsp, ss, fs_base, gs_base, ds, es, fs, gs;
};
static_assert(sizeof(GeneralRegisters) == 27 * 8);

struct DumpThread {
  std::uint32_t id = 0;
  GeneralRegisters regs{};
  std::array<std::uint8_t, 512> fxsave{};  // FXSAVE layout, as in the dump's context
  std::uint64_t stack_start = 0;
  std::vector<std::uint8_t> stack;  // memory from stack_start up
};

struct DumpModule {
  std::string path;
  std::uint64_t base = 0;
  std::uint32_t size = 0;
  std::vector<std::uint8_t> build_id;  // empty for none
};

struct DumpException {
  std::uint32_t thread_id = 0;
  std::uint32_t code = 0;                 // the signal number
  std::uint32_t flags = 0;                // the signal's si_code
  std::uint64_t address = 0;              // the faulting address, else the instruction's
};

struct DumpSystem {
  std::uint16_t processor_level = 0;
  std::uint16_t processor_revision = 0;
  std::uint8_t processor_count = 0;
  std::uint32_t os_major = 0, os_minor = 0, os_build = 0;
  std::array<std::uint32_t, 3> vendor{};  // CPUID leaf 0: ebx, edx, ecx
  std::uint32_t cpu_version = 0;          // CPUID leaf 1: eax
  std::uint32_t cpu_features = 0;         // CPUID leaf 1: edx
  std::string os_description;             // kernel release and version
};

struct DumpContent {
  std::uint32_t process_id = 0;
  std::uint32_t time_stamp = 0;
  DumpSystem system;
  std::vector<DumpThread> threads;
  std::vector<DumpModule> modules;
  DumpException exception;
};

// The whole dump file.
std::vector<std::uint8_t> build_minidump(const DumpContent& content);

// The CPU and operating-system facts of this machine for the system information stream.
DumpSystem this_system();

}  // namespace noxar::crash_capture

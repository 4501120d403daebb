/*
 * Lays out a minidump in one growing byte buffer. build_minidump writes the header and reserves an
 * empty directory, then puts contexts, stacks and names, then the stream records that refer to
 * them by offset, and fills in the directory last. The offsets gathered in Payloads link these
 * steps, so payloads must be written before any stream that uses them. this_system collects the
 * processor and kernel facts that the caller places in the content.
 */
#include "crash_capture/minidump_writer.hpp"

#include <cpuid.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/text.hpp"

namespace noxar::crash_capture {

namespace {

constexpr std::uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr std::uint32_t kVersion = 0xA793;
constexpr std::uint32_t kThreadListStream = 3;
constexpr std::uint32_t kModuleListStream = 4;
constexpr std::uint32_t kMemoryListStream = 5;
constexpr std::uint32_t kExceptionStream = 6;
constexpr std::uint32_t kSystemInfoStream = 7;
constexpr std::uint32_t kMiscInfoStream = 15;
constexpr std::uint16_t kArchitectureAmd64 = 9;
constexpr std::uint32_t kPlatformLinux = 0x8201;
constexpr std::uint32_t kElfCodeViewSignature = 0x4270454C;  // "BpEL"
constexpr std::uint32_t kContextAll = 0x0010001F;
constexpr std::size_t kContextSize = 1232;

// An append-only buffer whose size is also the file offset of the next byte. Integers are copied
// in the machine's own order, which on x86-64 is the little-endian order a minidump uses.
class Out {
 public:
  std::size_t size() const { return bytes_.size(); }
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v) { raw(&v, 2); }
  void u32(std::uint32_t v) { raw(&v, 4); }
  void u64(std::uint64_t v) { raw(&v, 8); }
  void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void raw(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  // Pads with zeros to the next multiple of to, adding nothing if already there: size 13 with to 4
  // adds 3, size 16 adds 0.
  void align(std::size_t to) { zeros((to - bytes_.size() % to) % to); }
  // Overwrites four bytes in place; they must already exist, so space is reserved with zeros()
  // first.
  void patch32(std::size_t at, std::uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }
  // Location descriptor: size, then offset.
  void location(std::uint32_t size, std::size_t rva) {
    u32(size);
    u32(static_cast<std::uint32_t>(rva));
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Length-prefixed UTF-16 text with a terminating NUL not counted; returns its offset.
std::size_t put_string(Out& out, std::string_view text) {
  out.align(4);
  const std::size_t at = out.size();
  const std::u16string units = text::text_to_utf16(text::lossy_utf8(text));
  // The length is in bytes, not units: "ab" is stored as 4, then two units and the NUL.
  out.u32(static_cast<std::uint32_t>(units.size() * 2));
  for (char16_t unit : units) out.u16(static_cast<std::uint16_t>(unit));
  out.u16(0);
  return at;
}

// Writes the registers in the fixed layout of the Windows x64 CONTEXT, so no field may be moved or
// dropped. The general registers begin at byte 120, the floating-point area at 256; it ends at
// 768, and 464 zero bytes fill the rest up to 1232.
std::size_t put_context(Out& out, const DumpThread& thread) {
  out.align(16);
  const std::size_t at = out.size();
  const GeneralRegisters& r = thread.regs;
  std::uint32_t mxcsr = 0;
  // MXCSR sits at byte 24 of an FXSAVE area; the context holds it a second time near its start.
  std::memcpy(&mxcsr, &thread.fxsave[24], 4);
  out.zeros(6 * 8);  // parameter home addresses
  out.u32(kContextAll);
  out.u32(mxcsr);
  for (std::uint64_t segment : {r.cs, r.ds, r.es, r.fs, r.gs, r.ss}) {
    out.u16(static_cast<std::uint16_t>(segment));
  }
  out.u32(static_cast<std::uint32_t>(r.eflags));
  out.zeros(6 * 8);  // debug registers
  // The order is that of CONTEXT (rax, rcx, rdx, rbx), which differs from the order ptrace uses.
  for (std::uint64_t value : {r.rax, r.rcx, r.rdx, r.rbx, r.rsp, r.rbp, r.rsi, r.rdi, r.r8, r.r9,
                              r.r10, r.r11, r.r12, r.r13, r.r14, r.r15, r.rip}) {
    out.u64(value);
  }
  out.raw(thread.fxsave.data(), thread.fxsave.size());
  out.zeros(kContextSize - (out.size() - at));  // vector registers and branch records
  return at;
}

struct Stream {
  std::uint32_t type;
  std::size_t rva;
  std::size_t size;
};

// Where the bytes that stream records point at were put.
struct Payloads {
  std::vector<std::size_t> contexts;
  std::vector<std::size_t> stacks;
  std::vector<std::size_t> module_names;
  std::vector<std::size_t> code_views;
  std::size_t os_description = 0;
};

// Contexts, stacks and names go first, so that the stream records can point at them.
Payloads put_payloads(Out& out, const DumpContent& content) {
  Payloads at;
  for (const DumpThread& thread : content.threads) {
    at.contexts.push_back(put_context(out, thread));
  }
  for (const DumpThread& thread : content.threads) {
    out.align(16);
    at.stacks.push_back(out.size());
    out.raw(thread.stack.data(), thread.stack.size());
  }
  for (const DumpModule& module : content.modules) {
    at.module_names.push_back(put_string(out, module.path));
    out.align(4);
    // Recorded even for a module without a build id, to keep the indexes in step; put_module_list
    // then ignores the offset.
    at.code_views.push_back(out.size());
    if (module.build_id.empty()) continue;
    // The record is the signature followed directly by the id: a 20-byte id makes 24 bytes, the
    // size put_module_list computes again.
    out.u32(kElfCodeViewSignature);
    out.raw(module.build_id.data(), module.build_id.size());
  }
  at.os_description = put_string(out, content.system.os_description);
  return at;
}

// The fields add up to 56 bytes, with the vendor, version and feature words filling the x86
// processor part.
Stream put_system_info(Out& out, const DumpSystem& sys, std::size_t os_description) {
  out.align(8);
  const std::size_t at = out.size();
  out.u16(kArchitectureAmd64);
  out.u16(sys.processor_level);
  out.u16(sys.processor_revision);
  out.u8(sys.processor_count);
  out.u8(1);  // a workstation
  out.u32(sys.os_major);
  out.u32(sys.os_minor);
  out.u32(sys.os_build);
  out.u32(kPlatformLinux);
  out.u32(static_cast<std::uint32_t>(os_description));
  out.u16(0);
  out.u16(0);
  for (std::uint32_t word : sys.vendor) out.u32(word);
  out.u32(sys.cpu_version);
  out.u32(sys.cpu_features);
  out.u32(0);
  return {kSystemInfoStream, at, out.size() - at};
}

// Only the process id.
Stream put_misc_info(Out& out, std::uint32_t process_id) {
  const std::size_t at = out.size();
  // The record's own size, this field included: three 32-bit fields and 12 zero bytes.
  out.u32(24);
  out.u32(1);  // the process id is valid
  out.u32(process_id);
  out.zeros(12);
  return {kMiscInfoStream, at, out.size() - at};
}

// A count followed by 48-byte records without padding between them, so two threads take 4 + 96 =
// 100 bytes.
Stream put_thread_list(Out& out, const DumpContent& content, const Payloads& payloads) {
  out.align(8);
  const std::size_t at = out.size();
  out.u32(static_cast<std::uint32_t>(content.threads.size()));
  for (std::size_t i = 0; i < content.threads.size(); ++i) {
    const DumpThread& thread = content.threads[i];
    out.u32(thread.id);
    out.u32(0);                    // suspend count
    out.u32(0);                    // priority class
    out.u32(0);                    // priority
    out.u64(thread.regs.fs_base);  // the thread's TLS block stands for its TEB
    out.u64(thread.stack_start);
    out.location(static_cast<std::uint32_t>(thread.stack.size()), payloads.stacks[i]);
    out.location(kContextSize, payloads.contexts[i]);
  }
  return {kThreadListStream, at, out.size() - at};
}

// A count followed by records of 108 bytes. That is no multiple of 8, so the 64-bit base of a
// later record may be unaligned, as the format packs them.
Stream put_module_list(Out& out, const DumpContent& content, const Payloads& payloads) {
  const std::size_t at = out.size();
  out.u32(static_cast<std::uint32_t>(content.modules.size()));
  for (std::size_t i = 0; i < content.modules.size(); ++i) {
    const DumpModule& module = content.modules[i];
    out.u64(module.base);
    out.u32(module.size);
    out.u32(0);  // checksum
    out.u32(0);  // time stamp
    out.u32(static_cast<std::uint32_t>(payloads.module_names[i]));
    out.zeros(13 * 4);  // no version information
    const std::size_t code_view = module.build_id.empty() ? 0 : 4 + module.build_id.size();
    // Without a build id both size and offset are 0, which marks the record as absent.
    out.location(static_cast<std::uint32_t>(code_view), code_view ? payloads.code_views[i] : 0);
    out.location(0, 0);
    out.zeros(16);
  }
  return {kModuleListStream, at, out.size() - at};
}

// The exception, with the context of the thread that raised it.
Stream put_exception(Out& out, const DumpContent& content, const Payloads& payloads) {
  const std::size_t at = out.size();
  const DumpException& e = content.exception;
  // Offset 0 is the file header and cannot be a context, so 0 serves as "not found". This happens
  // when the faulting thread's registers were not read and it is missing from the list.
  std::size_t exception_context = 0;
  for (std::size_t i = 0; i < content.threads.size(); ++i) {
    if (content.threads[i].id == e.thread_id) exception_context = payloads.contexts[i];
  }
  out.u32(e.thread_id);
  out.u32(0);
  out.u32(e.code);
  out.u32(e.flags);
  out.u64(0);  // no nested record
  out.u64(e.address);
  out.u32(0);  // a signal has no exception parameters
  out.u32(0);
  out.zeros(15 * 8);
  out.location(exception_context ? static_cast<std::uint32_t>(kContextSize) : 0, exception_context);
  return {kExceptionStream, at, out.size() - at};
}

// The stacks, which the thread records share.
Stream put_memory_list(Out& out, const DumpContent& content, const Payloads& payloads) {
  const std::size_t at = out.size();
  std::uint32_t ranges = 0;
  // The count must leave out the same empty stacks as the loop below, or a reader would run past
  // the last record.
  for (const DumpThread& thread : content.threads) ranges += thread.stack.empty() ? 0 : 1;
  out.u32(ranges);
  for (std::size_t i = 0; i < content.threads.size(); ++i) {
    const DumpThread& thread = content.threads[i];
    if (thread.stack.empty()) continue;
    out.u64(thread.stack_start);
    // Points at the bytes already written for the thread list, so a stack is stored once.
    out.location(static_cast<std::uint32_t>(thread.stack.size()), payloads.stacks[i]);
  }
  return {kMemoryListStream, at, out.size() - at};
}

}  // namespace

std::vector<std::uint8_t> build_minidump(const DumpContent& content) {
  Out out;
  constexpr std::size_t kStreamCount = 6;
  out.u32(kSignature);
  out.u32(kVersion);
  out.u32(kStreamCount);
  out.u32(32);  // the directory follows the header
  out.u32(0);   // checksum
  out.u32(content.time_stamp);
  out.u64(0);  // flags: a normal dump
  const std::size_t directory = out.size();
  // Six entries of 12 bytes fill 32 to 104; they stay zero until the streams' places are known.
  out.zeros(kStreamCount * 12);

  const Payloads payloads = put_payloads(out, content);
  // Braced initializers run from left to right, so the streams land in the file in this order, and
  // each reads its offset from the size reached so far.
  const Stream streams[kStreamCount] = {
      put_system_info(out, content.system, payloads.os_description),
      put_misc_info(out, content.process_id),
      put_thread_list(out, content, payloads),
      put_module_list(out, content, payloads),
      put_exception(out, content, payloads),
      put_memory_list(out, content, payloads),
  };
  for (std::size_t i = 0; i < kStreamCount; ++i) {
    // An entry is type, size, offset. The last one (i = 5) starts at 32 + 60 = 92.
    out.patch32(directory + i * 12, streams[i].type);
    out.patch32(directory + i * 12 + 4, static_cast<std::uint32_t>(streams[i].size));
    out.patch32(directory + i * 12 + 8, static_cast<std::uint32_t>(streams[i].rva));
  }
  return out.take();
}

DumpSystem this_system() {
  DumpSystem sys;
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  // The field is one byte: a failed query (-1) becomes 1, and 300 processors become 255.
  sys.processor_count = static_cast<std::uint8_t>(std::clamp<long>(cpus, 1, 255));
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // CPUID returns the vendor text in the order EBX, EDX, ECX.
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) sys.vendor = {ebx, edx, ecx};
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    sys.cpu_version = eax;
    sys.cpu_features = edx;
    // The extended family is added only when the base family is 15, and the extended model goes
    // above the base model. For eax 0x906EA the family is 6, the model 0x9E and the stepping 0xA,
    // so the revision is 0x9E0A.
    unsigned family = (eax >> 8) & 0xF;
    unsigned model = (eax >> 4) & 0xF;
    if (family == 0xF) family += (eax >> 20) & 0xFF;
    if (family >= 6) model |= ((eax >> 16) & 0xF) << 4;
    sys.processor_level = static_cast<std::uint16_t>(family);
    sys.processor_revision = static_cast<std::uint16_t>((model << 8) | (eax & 0xF));
  }
  utsname name{};
  if (::uname(&name) == 0) {
    char* rest = name.release;
    // strtoul moves rest to the first character after the number, so a part is read only if a dot
    // follows: "6.8.0-45" gives 6, 8, 0, while "6.8-rc1" leaves os_build as it was.
    sys.os_major = static_cast<std::uint32_t>(std::strtoul(rest, &rest, 10));
    if (*rest == '.') sys.os_minor = static_cast<std::uint32_t>(std::strtoul(rest + 1, &rest, 10));
    if (*rest == '.') sys.os_build = static_cast<std::uint32_t>(std::strtoul(rest + 1, &rest, 10));
    sys.os_description = std::string(name.sysname) + " " + name.release + " " + name.version;
  }
  return sys;
}

}  // namespace noxar::crash_capture

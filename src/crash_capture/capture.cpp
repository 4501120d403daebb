/*
 * Turns the facts of a fatal signal into a crash record and writes the report's JSON files.
 * build_exception_record formats the fault, finds the module around the faulting address and adds
 * file details for it and the plug-ins; write_exception_record and write_capture_status serialise
 * their records through one shared file writer. instruction_access works apart from these, judging
 * from x86-64 machine code whether an instruction reads or writes memory. No state is kept between
 * calls.
 */
#include "crash_capture/capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"
#include "crash_capture/exception_facts.hpp"
#include "crash_capture/pe_debug_info.hpp"
#include "platform/file_write.hpp"
#include "version_reader/version_reader.hpp"
#include "platform/file_read.hpp"

namespace noxar::crash_capture {

namespace {

// O_TRUNC matters when the file exists already: without it, the tail of a longer old text would
// stay behind the new JSON.
void write_whole(const std::filesystem::path& path, const std::string& text) {
  const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.valid()) (void)platform::write_all(fd.get(), text);
}

bool plug_in_module(std::string_view name) {
  for (std::string_view plug_in : {"Tessarin.dll", "TessarinImpl.dll", "Korvane.dll"}) {
    if (image_name_matches(plug_in, name)) return true;
  }
  return false;
}

// ModR/M reg field of the byte after the opcode.
std::optional<unsigned> reg_field(std::span<const std::uint8_t> code, std::size_t at) {
  if (at >= code.size()) return std::nullopt;
  // The mask drops the mod bits above the field: 0x78 >> 3 is 15, and 15 & 7 gives 7.
  return (code[at] >> 3) & 7;
}

}  // namespace

bool image_name_matches(std::string_view expected, std::string_view actual) {
  return text::ascii_iequals(expected, actual);
}

bool valid_capture_folder(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return false;
  std::error_code error;
  // The error_code overload turns a missing or unreadable folder into false instead of an
  // exception.
  if (!std::filesystem::is_directory(folder, error)) return false;
  // A path with a trailing "/" has an empty filename and so fails the length check.
  const std::string name = folder.filename().string();
  if (name.size() != 32) return false;
  for (char c : name) {
    if (!text::is_ascii_hex_digit(c)) return false;
  }
  return true;
}

void write_capture_status(const std::filesystem::path& report_folder, const Status& outcome) {
  CaptureStatus status;
  // Set for failures too; only `error` tells a failed capture from a good one.
  status.completed = true;
  if (!outcome.ok()) status.error = outcome.error();
  write_whole(report_folder / kCaptureStatusFileName, json::to_compact(json::to_value(status)));
}

// Skips the prefixes, then judges by the opcode and, for some groups, the ModR/M reg field: 48 89
// 08 skips REX 0x48 and finds 0x89, a write, while 48 8B 00 is a read. The mod bits are not looked
// at, so a register-only form gets the same answer; the result has meaning only for an instruction
// known to have faulted on memory.
std::optional<std::uint32_t> instruction_access(std::span<const std::uint8_t> code) {
  std::size_t i = 0;
  auto legacy_prefix = [](std::uint8_t b) {
    return b == 0x66 || b == 0x67 || b == 0xF0 || b == 0xF2 || b == 0xF3 || b == 0x2E ||
           b == 0x36 || b == 0x3E || b == 0x26 || b == 0x64 || b == 0x65;
  };
  while (i < code.size() && i < 14 && legacy_prefix(code[i])) ++i;
  // REX takes effect only right before the opcode, hence after the legacy prefixes and at most
  // once.
  if (i < code.size() && (code[i] & 0xF0) == 0x40) ++i;  // REX
  if (i >= code.size()) return std::nullopt;
  const std::uint8_t op = code[i++];
  if (op == 0x0F) {
    if (i >= code.size()) return std::nullopt;
    const std::uint8_t op2 = code[i++];
    // Forms that read and then write back, such as 0xB1 (cmpxchg) and 0xC1 (xadd), count as
    // writes.
    switch (op2) {
      case 0x11:
      case 0x29:
      case 0x2B:
      case 0x7F:
      case 0xD6:
      case 0xE7:
      case 0xC3:
      case 0xB0:
      case 0xB1:
      case 0xC0:
      case 0xC1:
        return kAccessWrite;
      case 0x10:
      case 0x28:
      case 0x6E:
      case 0x6F:
      case 0xB6:
      case 0xB7:
      case 0xBE:
      case 0xBF:
      case 0x2E:
      case 0x2F:
      case 0xAF:
      case 0x12:
      case 0x16:
      case 0x51:
      case 0x54:
      case 0x57:
      case 0x58:
      case 0x59:
      case 0x5C:
      case 0x5E:
      case 0xEF:
      case 0xD4:
      case 0xFE:
        return kAccessRead;
      default:
        if (op2 >= 0x40 && op2 <= 0x4F) return kAccessRead;   // cmov
        if (op2 >= 0x90 && op2 <= 0x9F) return kAccessWrite;  // setcc
        return std::nullopt;
    }
  }
  // Arithmetic opcodes come in blocks of eight: low bits 0 and 1 have the memory operand as
  // destination, 2 and 3 as source. CMP stores no result, so 0x39 is a read (0x39 & 0x38 is 0x38),
  // while ADD 0x01 is a write.
  if (op < 0x40 && (op & 7) <= 1) return (op & 0x38) == 0x38 ? kAccessRead : kAccessWrite;
  if (op < 0x40 && (op & 7) <= 3) return kAccessRead;
  switch (op) {
    case 0x88:
    case 0x89:
    case 0xC6:
    case 0xC7:
    case 0xAA:
    case 0xAB:
    case 0x8F:
    case 0x86:
    case 0x87:
    case 0xC0:
    case 0xC1:
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
      return kAccessWrite;
    case 0x8A:
    case 0x8B:
    case 0x84:
    case 0x85:
    case 0x63:
    case 0x69:
    case 0x6B:
    case 0xAC:
    case 0xAD:
    case 0xA6:
    case 0xA7:
    case 0xAE:
    case 0xAF:
      return kAccessRead;
    case 0x80:
    case 0x81:
    case 0x83: {
      // `i` is already past the opcode, at the ModR/M byte. Reg 7 is CMP, which only reads; the
      // other operations store their result.
      const auto reg = reg_field(code, i);
      if (!reg) return std::nullopt;
      return *reg == 7 ? kAccessRead : kAccessWrite;
    }
    case 0xFE:
    case 0xFF: {
      const auto reg = reg_field(code, i);
      if (!reg) return std::nullopt;
      // 0 and 1 are INC and DEC. Under 0xFF, 2, 4 and 6 are CALL, JMP and PUSH, which read their
      // operand.
      if (*reg <= 1) return kAccessWrite;
      if (op == 0xFF && (*reg == 2 || *reg == 4 || *reg == 6)) return kAccessRead;
      return std::nullopt;
    }
    case 0xF6:
    case 0xF7: {
      const auto reg = reg_field(code, i);
      if (!reg) return std::nullopt;
      // 2 and 3 are NOT and NEG, which write back; TEST, MUL and DIV forms only read.
      return (*reg == 2 || *reg == 3) ? kAccessWrite : kAccessRead;
    }
    default:
      // The string moves 0xA4 and 0xA5 end here too: they read one place and write another, so the
      // opcode cannot tell which side faulted.
      return std::nullopt;
  }
}

std::string access_text(std::uint64_t parameter) {
  switch (parameter) {
    case kAccessRead:
      return "read";
    case kAccessWrite:
      return "write";
    case kAccessExecute:
      return "execute";
    default:
      return "unknown";
  }
}

std::string address_text(std::uint64_t value) {
  // Room for "0x", sixteen digits and the terminator.
  std::array<char, 24> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "0x%llX", static_cast<unsigned long long>(value));
  return buffer.data();
}

std::optional<std::string> hash_module_file(const std::filesystem::path& path) {
  auto opened = platform::open_regular_file(path);
  auto* file = std::get_if<platform::OpenedFile>(&opened);
  // Checked before reading, so an oversized file costs no hashing.
  if (file == nullptr || file->size > kModuleReadLimit) return std::nullopt;
  common::Sha256 sha;
  std::array<char, 65536> buffer{};
  while (true) {
    const ssize_t n = ::read(file->fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // A read error drops the whole hash, since one over part of the file would pass for that of
    // another file.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    sha.update(buffer.data(), static_cast<std::size_t>(n));
  }
  return sha.finish_hex();
}

ExceptionRecord build_exception_record(const FaultFacts& fault,
                                       const std::vector<ModuleRange>& modules,
                                       std::uint64_t captured_at_unix) {
  ExceptionRecord record;
  record.captured_at_unix = captured_at_unix;
  std::array<char, 16> code{};
  std::snprintf(code.data(), code.size(), "0x%08X", fault.code);
  record.exception_code = code.data();
  // 0xC0000005 is an access violation; its parameters are the kind of access and the address
  // touched. With fewer than two, both fields stay null.
  if (fault.code == 0xC0000005u && fault.parameters.size() >= 2) {
    record.access = access_text(fault.parameters[0]);
    record.invalid_address = address_text(fault.parameters[1]);
  }
  record.thread_id = fault.thread_id;
  const ModuleRange* faulting = module_at(modules, fault.address);
  for (const ModuleRange& module : modules) {
    if (record.loaded_modules.size() >= kMaxListedModules) break;
    LoadedModule listed;
    listed.name = module.name;
    // Compares addresses, not names, so two modules of the same name are told apart. This needs
    // `faulting` to point into `modules`; a null matches none.
    const bool is_faulting = &module == faulting;
    if (is_faulting) {
      record.module = module.name;
      // A fault at 0x140001234 in a module based at 0x140000000 gives "0x1234".
      record.rva = address_text(fault.address - module.base);
    }
    if (is_faulting || plug_in_module(module.name)) {
      // These go back to the module's file, and the hash reads all of it, so they are limited to a
      // few modules. A detail that cannot be had stays null and the module is still listed.
      listed.pdb = read_pdb_identity(module.path);
      listed.sha256 = hash_module_file(module.path);
      auto version = version_reader::read_file_version(module.path);
      if (version.ok()) listed.version = version_reader::format_game_version(*version);
    }
    record.loaded_modules.push_back(std::move(listed));
  }
  record.stack_available = false;
  return record;
}

void write_exception_record(const std::filesystem::path& folder, const ExceptionRecord& record) {
  write_whole(folder / kExceptionFileName, json::to_compact(json::to_value(record)));
}

// With a limit of 134217728, a dump of exactly that size passes and one byte more does not.
bool dump_within_limit(std::optional<std::uint64_t> size, std::uint64_t limit) {
  return size.has_value() && *size <= limit;
}

}  // namespace noxar::crash_capture

/*
 * Defines the records behind the two JSON files, the file names of a report folder and the mapping
 * from members to JSON keys. An ExceptionRecord owns a list of LoadedModule entries, each with an
 * optional PdbIdentity; CaptureStatus stands alone. The RecordTraits specialisations pair members
 * with keys, so a new member needs an entry in its tuple as well.
 */
#pragma once
// The watcher's two small files in a report folder: "exception.json" and "capture-status.json".
// Both are written compact; the store reads "exception.json" back.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/json_record.hpp"

namespace noxar::crash_capture {

inline constexpr const char* kExceptionFileName = "exception.json";
inline constexpr const char* kCaptureStatusFileName = "capture-status.json";
inline constexpr const char* kPendingDumpFileName = "crash.pending.dmp";
inline constexpr const char* kDumpFileName = "crash.dmp";

// Debuggers match a PDB by GUID and age together; the GUID alone is not enough.
struct PdbIdentity {
  std::string guid;  // the 16 stored GUID bytes as 32 lower-case hex digits
  std::uint32_t age = 0;
};

// build_exception_record names each module it lists but looks up `pdb`, `sha256` and `version`
// only for the faulting module and the plug-ins. An empty one can therefore mean "not looked up"
// as well as "could not be read".
struct LoadedModule {
  std::string name;
  std::string source = "loaded";
  std::optional<PdbIdentity> pdb;
  std::optional<std::string> sha256;
  std::optional<std::string> version;
};

// `module` and `rva` are filled together, when a listed module holds the faulting address;
// `access` and `invalid_address` are filled together, for access violations only.
struct ExceptionRecord {
  std::uint64_t captured_at_unix = 0;
  std::string exception_code;  // "0x" and eight upper-case hex digits
  std::optional<std::string> module;
  std::optional<std::string> rva;
  std::optional<std::string> access;
  std::optional<std::string> invalid_address;
  std::uint32_t thread_id = 0;
  std::vector<LoadedModule> loaded_modules;
  // build_exception_record leaves the dump fields at these defaults, so whoever captures a dump
  // has to set them before the record is written.
  bool stack_available = false;
  bool dump_captured = false;
  std::optional<std::string> dump_error;
};

struct CaptureStatus {
  bool completed = true;
  // Empty means the capture succeeded.
  std::optional<std::string> error;
};

}  // namespace noxar::crash_capture

template <>
struct noxar::json::RecordTraits<noxar::crash_capture::PdbIdentity> {
  using R = noxar::crash_capture::PdbIdentity;
  static constexpr std::string_view name = "PdbIdentity";
  static constexpr auto fields = std::make_tuple(field("guid", &R::guid), field("age", &R::age));
};

template <>
struct noxar::json::RecordTraits<noxar::crash_capture::LoadedModule> {
  using R = noxar::crash_capture::LoadedModule;
  static constexpr std::string_view name = "LoadedModule";
  static constexpr auto fields =
      std::make_tuple(field("name", &R::name), field("source", &R::source), field("pdb", &R::pdb),
                      field("sha256", &R::sha256), field("version", &R::version));
};

template <>
struct noxar::json::RecordTraits<noxar::crash_capture::ExceptionRecord> {
  using R = noxar::crash_capture::ExceptionRecord;
  static constexpr std::string_view name = "ExceptionRecord";
  // "exception.json" is read back by these keys, so renaming one also affects reports already on
  // disk.
  static constexpr auto fields = std::make_tuple(
      field("capturedAtUnix", &R::captured_at_unix), field("exceptionCode", &R::exception_code),
      field("module", &R::module), field("rva", &R::rva), field("access", &R::access),
      field("invalidAddress", &R::invalid_address), field("threadId", &R::thread_id),
      field("loadedModules", &R::loaded_modules), field("stackAvailable", &R::stack_available),
      field("dumpCaptured", &R::dump_captured), field("dumpError", &R::dump_error));
};

template <>
struct noxar::json::RecordTraits<noxar::crash_capture::CaptureStatus> {
  using R = noxar::crash_capture::CaptureStatus;
  static constexpr std::string_view name = "CaptureStatus";
  static constexpr auto fields =
      std::make_tuple(field("completed", &R::completed), field("error", &R::error));
};

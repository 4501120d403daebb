#pragma once
// What the machine tells about itself, in the shapes the launcher's rules are written for: a
// version triple, a memory status, string values of a registry-like tree (raw UTF-16 bytes with
// their terminating NUL, as the system stores them) and an enumeration of display adapters.
// The Linux source reads /proc, /sys and uname; tests hand in roots of their own or a fake.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace noxar::windows_diagnostics {

struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};

struct MemoryStatus {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

// A display device as the enumeration fills it: both texts are fixed fields of 128 UTF-16 units,
// read up to their first NUL.
inline constexpr std::size_t kDeviceTextUnits = 128;
inline constexpr std::uint32_t kMirroringDriver = 0x00000008;

struct DisplayDevice {
  std::uint32_t state_flags = 0;
  std::array<char16_t, kDeviceTextUnits> description{};
  std::array<char16_t, kDeviceTextUnits> device_key{};
};

// Copies `text` into a fixed field; longer texts are cut, shorter ones are NUL-padded.
std::array<char16_t, kDeviceTextUnits> device_text(std::u16string_view text);

class SystemFacts {
 public:
  virtual ~SystemFacts() = default;
  virtual std::optional<OsVersion> os_version() const = 0;
  virtual std::optional<MemoryStatus> memory_status() const = 0;
  // The value's bytes as stored (UTF-16LE, normally NUL-terminated); none when the key or the
  // value does not exist or is not a string.
  virtual std::optional<std::vector<std::uint8_t>> registry_string(
      std::string_view key, std::string_view value) const = 0;
  // The adapter at `index`; none ends the enumeration.
  virtual std::optional<DisplayDevice> display_device(std::uint32_t index) const = 0;
};

// The key and value under which the processor's name is kept.
inline constexpr std::string_view kProcessorKey =
    "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
inline constexpr std::string_view kProcessorValue = "ProcessorNameString";
// Adapters' driver keys are given under this prefix; what follows is a key of registry_string.
inline constexpr std::string_view kMachinePrefix = "\\Registry\\Machine\\";
inline constexpr std::string_view kDriverVersionValue = "DriverVersion";
// The part of a driver key that names a card of /sys/class/drm on Linux.
inline constexpr std::string_view kDrmKeyPrefix =
    "SYSTEM\\CurrentControlSet\\Control\\Video\\drm\\";

struct LinuxRoots {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
  // The kernel's release text (uname); none when it cannot be read.
  std::function<std::optional<std::string>()> kernel_release;
};

// /proc/cpuinfo ("model name" of processor 0), /proc/meminfo (MemTotal, MemAvailable),
// /sys/class/drm/card<N> (driver, PCI ids, boot_vga) and the kernel release.
class LinuxSystemFacts : public SystemFacts {
 public:
  explicit LinuxSystemFacts(LinuxRoots roots = {});
  std::optional<OsVersion> os_version() const override;
  std::optional<MemoryStatus> memory_status() const override;
  std::optional<std::vector<std::uint8_t>> registry_string(std::string_view key,
                                                           std::string_view value) const override;
  std::optional<DisplayDevice> display_device(std::uint32_t index) const override;

 private:
  LinuxRoots roots_;
};

const SystemFacts& system_facts();

}  // namespace noxar::windows_diagnostics

/*
 * Turns the raw facts of a SystemFacts source into the JSON object for crash reports.
 * collect_environment asks for the system version, memory, processor name and adapters in turn,
 * and fills in null or a fallback where the source has nothing. Adapter driver versions take a
 * second lookup: the key each adapter reports is fed back to the same source through
 * read_registry_string.
 */
#include "windows_diagnostics/environment.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "platform/known_folders.hpp"

namespace noxar::windows_diagnostics {
namespace {

// Units up to the first NUL of a fixed text field.
std::u16string up_to_nul(const std::array<char16_t, kDeviceTextUnits>& field) {
  // A field with no NUL is taken whole, all 128 units.
  std::u16string text;
  for (char16_t unit : field) {
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

json::Value os_text(const SystemFacts& facts) {
  const auto version = facts.os_version();
  // An unknown version still yields a string, so "os" is never null.
  if (!version) return "windows";
  return std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
         std::to_string(version->build);
}

json::Value gpu_entries(const SystemFacts& facts) {
  json::Value entries = json::Value::array();
  // Skipped adapters use up an index but not one of the four entries, so the index and the entry
  // count have separate limits.
  for (std::uint32_t index = 0; index < kMaxDisplayIndex; ++index) {
    const auto device = facts.display_device(index);
    if (!device) break;
    if ((device->state_flags & kMirroringDriver) != 0) continue;
    const std::string name = text::utf16_to_text(up_to_nul(device->description));
    // An adapter without a description is left out, while one without a driver version is kept
    // with null.
    if (name.empty()) continue;
    const std::string key = text::utf16_to_text(up_to_nul(device->device_key));
    std::optional<std::string> driver_version;
    // The prefix is compared exactly: another letter case is not the machine's tree.
    if (key.size() >= kMachinePrefix.size() &&
        key.compare(0, kMachinePrefix.size(), kMachinePrefix) == 0) {
      // Only the part after the prefix is passed on, since registry_string takes keys relative to
      // the machine's tree.
      driver_version = read_registry_string(
          facts, std::string_view(key).substr(kMachinePrefix.size()), kDriverVersionValue);
    }
    json::Value entry = json::Value::object();
    entry["Name"] = name;
    entry["DriverVersion"] = driver_version ? json::Value(*driver_version) : json::Value(nullptr);
    entries.push_back(std::move(entry));
    if (entries.size() == kMaxGpuEntries) break;
  }
  return entries;
}

}  // namespace

std::optional<std::string> read_registry_string(const SystemFacts& facts, std::string_view key,
                                                std::string_view value) {
  const auto bytes = facts.registry_string(key, value);
  // Units are two bytes, so an odd size cannot be a UTF-16 string and is refused instead of being
  // cut.
  if (!bytes || bytes->size() < 2 || bytes->size() > kMaxRegistryBytes || bytes->size() % 2 != 0) {
    return std::nullopt;
  }
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
    const char16_t unit = static_cast<char16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  const std::string decoded = text::utf16_to_text(units);
  const std::string_view trimmed = text::trim_white_space(decoded);
  if (trimmed.empty()) return std::nullopt;
  // Copied because trimmed only views the local decoded string.
  return std::string(trimmed);
}

json::Value collect_environment(const SystemFacts& facts) {
  json::Value os = os_text(facts);
  const auto memory = facts.memory_status();
  const auto cpu = read_registry_string(facts, kProcessorKey, kProcessorValue);
  json::Value gpu = gpu_entries(facts);
  // Worked out before gpu is moved into the object below; a single known fact among processor,
  // memory and adapters is enough.
  const bool hardware_available = cpu.has_value() || memory.has_value() || !gpu.empty();

  json::Value environment = json::Value::object();
  environment["os"] = std::move(os);
  environment["architecture"] = "x86_64";
  environment["cpu"] = cpu ? json::Value(*cpu) : json::Value(nullptr);
  // Bytes to KiB by a shift of ten: 17179869184 becomes 16777216.
  environment["ramTotalKiB"] =
      memory ? json::Value(memory->total_bytes >> 10) : json::Value(nullptr);
  environment["ramFreeKiB"] =
      memory ? json::Value(memory->available_bytes >> 10) : json::Value(nullptr);
  environment["hardwareAvailable"] = hardware_available;
  environment["gpu"] = std::move(gpu);
  return environment;
}

std::optional<std::filesystem::path> documents_folder(const Environment& env) {
  auto folder = platform::documents_dir(env);
  // A relative path would depend on the current folder, so it counts as unknown.
  if (!folder || !folder->is_absolute()) return std::nullopt;
  return folder;
}

}  // namespace noxar::windows_diagnostics

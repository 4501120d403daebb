/*
 * Answers the launcher's questions about the machine from Linux's /proc, /sys and uname, in
 * Windows shapes. Memory and version are parsed from text; the processor name and driver versions
 * are encoded as UTF-16 bytes, as if read from a registry. display_device and registry_string work
 * as a pair: the first builds a key ending in the card's folder name, and the second takes that
 * name out again to find the driver. The roots are set at construction and only read afterwards.
 */
#include "windows_diagnostics/system_facts.hpp"

#include <sys/utsname.h>

#include <charconv>
#include <sstream>
#include <system_error>

#include "common/text.hpp"
#include "platform/file_read.hpp"

namespace noxar::windows_diagnostics {
namespace {

// Small pseudo-files only; a larger one is not what the kernel writes there.
constexpr std::size_t kMaxFactFileBytes = 1 << 20;

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  auto read = platform::read_whole_file(path, {.cap = kMaxFactFileBytes});
  if (!read.ok()) return std::nullopt;
  return std::move(read.bytes);
}

// A carriage return is dropped only at the end, where a CRLF line would leave one.
std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// "name: value" lines; the value of the first line with that name.
std::optional<std::string_view> field(std::string_view text, std::string_view name,
                                      bool stop_at_blank_line) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // When the last line has no newline this goes one past the size, which ends the loop.
    start = end + 1;
    if (stop_at_blank_line && trim_ascii(line).empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // The value keeps its leading space and is a view into text, so the caller trims it and must
    // keep text alive.
    if (trim_ascii(line.substr(0, colon)) == name) return line.substr(colon + 1);
  }
  return std::nullopt;
}

// Turns a size in KiB into bytes: "MemTotal:  16384 kB" gives the digits "16384" and the result
// 16777216. The unit may be missing, but anything else beside the digits gives none.
std::optional<std::uint64_t> kib_field(std::string_view text, std::string_view name) {
  auto value = field(text, name, false);
  if (!value) return std::nullopt;
  std::string_view digits = trim_ascii(*value);
  if (digits.size() > 3 && digits.substr(digits.size() - 3) == " kB") {
    digits = trim_ascii(digits.substr(0, digits.size() - 3));
  }
  std::uint64_t kib = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), kib);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  // A larger count would lose its top bits in the shift by ten.
  if (kib > (UINT64_MAX >> 10)) return std::nullopt;
  return kib << 10;
}

// UTF-16LE bytes of the text with a terminating NUL, as a stored string value.
std::vector<std::uint8_t> stored_string(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  // Low byte first, the order in which read_registry_string puts the units together again.
  for (char16_t unit : text::text_to_utf16(text::lossy_utf8(text))) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  // The terminating NUL is one UTF-16 unit, hence two zero bytes.
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::optional<std::string> uname_release() {
  struct utsname names {};
  if (::uname(&names) != 0) return std::nullopt;
  return std::string(names.release);
}

// Virtual display drivers that only mirror or stand in for another output.
bool is_mirroring_driver(std::string_view driver) {
  return driver == "evdi" || driver == "vkms";
}

}  // namespace

std::array<char16_t, kDeviceTextUnits> device_text(std::u16string_view text) {
  std::array<char16_t, kDeviceTextUnits> field{};
  // A text of 128 units or more fills the field and leaves no NUL, so readers must also stop at
  // the field's end.
  for (std::size_t i = 0; i < text.size() && i < field.size(); ++i) field[i] = text[i];
  return field;
}

LinuxSystemFacts::LinuxSystemFacts(LinuxRoots roots) : roots_(std::move(roots)) {
  // Filled in once here so that os_version and registry_string can call it without testing for an
  // empty function; a source passed in by the caller is kept.
  if (!roots_.kernel_release) roots_.kernel_release = uname_release;
}

std::optional<OsVersion> LinuxSystemFacts::os_version() const {
  const auto release = roots_.kernel_release();
  if (!release) return std::nullopt;
  // "6.1.0-18-amd64": the leading numbers; a missing third one is 0.
  std::uint32_t parts[3] = {0, 0, 0};
  const char* at = release->data();
  const char* end = at + release->size();
  // "6.8-rc1" gives 6 and 8, then stops at the dash with the third part still 0. A text with no
  // dot after the first number, such as "6", gives none, as does a second part that is not a
  // number.
  for (int i = 0; i < 3; ++i) {
    auto [next, error] = std::from_chars(at, end, parts[i]);
    if (error != std::errc()) {
      if (i < 2) return std::nullopt;
      break;
    }
    at = next;
    if (i < 2) {
      if (at == end || *at != '.') {
        if (i == 0) return std::nullopt;
        break;
      }
      ++at;
    }
  }
  return OsVersion{parts[0], parts[1], parts[2]};
}

std::optional<MemoryStatus> LinuxSystemFacts::memory_status() const {
  const auto text = read_small_file(roots_.proc / "meminfo");
  if (!text) return std::nullopt;
  const auto total = kib_field(*text, "MemTotal");
  const auto available = kib_field(*text, "MemAvailable");
  // Both figures or none: a total without the available amount is not reported.
  if (!total || !available) return std::nullopt;
  return MemoryStatus{*total, *available};
}

std::optional<std::vector<std::uint8_t>> LinuxSystemFacts::registry_string(
    std::string_view key, std::string_view value) const {
  // Only two kinds of key exist here: the processor's name, and the driver version of a card.
  // Other pairs fall through to none.
  if (key == kProcessorKey && value == kProcessorValue) {
    const auto text = read_small_file(roots_.proc / "cpuinfo");
    if (!text) return std::nullopt;
    // The first processor's block ends at the first blank line.
    const auto name = field(*text, "model name", true);
    if (!name) return std::nullopt;
    return stored_string(*name);
  }
  if (key.substr(0, kDrmKeyPrefix.size()) == kDrmKeyPrefix && value == kDriverVersionValue) {
    const std::string card(key.substr(kDrmKeyPrefix.size()));
    // The name becomes one folder below class/drm, so a slash or a dot name, which would lead to
    // another folder, is refused.
    if (card.empty() || card.find('/') != std::string::npos || card == "." || card == "..") {
      return std::nullopt;
    }
    const auto device = roots_.sys / "class" / "drm" / card / "device";
    std::error_code error;
    // With no driver bound there is no version to give, and the kernel release must not stand in
    // for one.
    if (!std::filesystem::exists(device / "driver", error)) return std::nullopt;
    // A driver built as a module may state its own version; one built into the kernel carries
    // the kernel's.
    if (auto version = read_small_file(device / "driver" / "module" / "version")) {
      // Only the first line counts; without a newline find returns npos and substr keeps the whole
      // text.
      return stored_string(std::string_view(*version).substr(0, version->find('\n')));
    }
    const auto release = roots_.kernel_release();
    if (!release) return std::nullopt;
    return stored_string(*release);
  }
  return std::nullopt;
}

// The index is the number in the card's folder name. A card whose uevent cannot be read is still
// returned, with an empty description, so the enumeration goes on and gpu_entries passes over it.
std::optional<DisplayDevice> LinuxSystemFacts::display_device(std::uint32_t index) const {
  const std::string card = "card" + std::to_string(index);
  const auto folder = roots_.sys / "class" / "drm" / card;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  DisplayDevice device;
  const auto uevent = read_small_file(folder / "device" / "uevent");
  std::string driver;
  std::string pci_id;
  if (uevent) {
    for (std::size_t start = 0; start < uevent->size();) {
      std::size_t end = uevent->find('\n', start);
      if (end == std::string::npos) end = uevent->size();
      const std::string_view line(uevent->data() + start, end - start);
      start = end + 1;
      // Both prefixes are seven characters long, and a later line with the same name replaces an
      // earlier one.
      if (line.starts_with("DRIVER=")) driver = std::string(line.substr(7));
      if (line.starts_with("PCI_ID=")) pci_id = std::string(line.substr(7));
    }
  }
  if (is_mirroring_driver(driver)) device.state_flags |= kMirroringDriver;
  std::string description = driver;
  // Driver "drv" with id "1234:5678" reads "drv (1234:5678)"; with no driver the id stands alone.
  if (!pci_id.empty()) description += description.empty() ? pci_id : " (" + pci_id + ")";
  device.description = device_text(text::text_to_utf16(text::lossy_utf8(description)));
  // The two prefixes take 61 characters, so with the card name the key fits the 128-unit field
  // uncut.
  const std::string key = std::string(kMachinePrefix) + std::string(kDrmKeyPrefix) + card;
  device.device_key = device_text(text::text_to_utf16(key));
  return device;
}

const SystemFacts& system_facts() {
  // Built on the first call and kept until the program ends, so the reference can be held.
  static const LinuxSystemFacts facts;
  return facts;
}

}  // namespace noxar::windows_diagnostics

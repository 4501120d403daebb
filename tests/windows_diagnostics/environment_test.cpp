// The machine facts of a report: the launcher's rules over a scripted source, and the Linux
// readings from /proc, /sys and uname under fake roots.

#include "common/environment.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/text.hpp"
#include "fakes/deadline.hpp"
#include "fakes/scratch_dir.hpp"
#include "windows_diagnostics/environment.hpp"

namespace noxar::windows_diagnostics {
namespace {

namespace fs = std::filesystem;

// Checks the JSON that collect_environment builds from a SystemFacts source, first with facts
// scripted in memory and then with LinuxSystemFacts reading files below a scratch directory.
// ScriptedFacts answers from public fields that a test fills before collecting, and stored()
// encodes its registry strings as UTF-16 bytes, low byte first. LinuxFactsTest writes its own proc
// and sys trees and hands in the kernel release through a function. The remaining tests call
// read_registry_string and documents_folder directly.
std::vector<std::uint8_t> stored(std::u16string_view units, bool nul = true) {
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  if (nul) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

class ScriptedFacts : public SystemFacts {
 public:
  std::optional<OsVersion> os;
  std::optional<MemoryStatus> memory;
  // Maps a key path and value name to raw bytes. An absent entry reads as nullopt, while an entry
  // without bytes reads as an empty vector, so tests can tell the two apart.
  std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> registry;
  std::vector<DisplayDevice> devices;

  std::optional<OsVersion> os_version() const override { return os; }
  std::optional<MemoryStatus> memory_status() const override { return memory; }
  std::optional<std::vector<std::uint8_t>> registry_string(std::string_view key,
                                                           std::string_view value) const override {
    auto found = registry.find({std::string(key), std::string(value)});
    if (found == registry.end()) return std::nullopt;
    return found->second;
  }
  std::optional<DisplayDevice> display_device(std::uint32_t index) const override {
    // Counts the call before the range check, so a query past the last device is counted too.
    // Tests use the total to see where the enumeration stopped.
    ++calls;
    if (index >= devices.size()) return std::nullopt;
    return devices[index];
  }

  // Devices get their index from the order of these calls, which is the order the enumeration
  // meets them in.
  void add_device(std::u16string name, std::u16string key = u"", std::uint32_t flags = 0) {
    DisplayDevice device;
    device.state_flags = flags;
    device.description = device_text(name);
    device.device_key = device_text(key);
    devices.push_back(device);
  }
  mutable int calls = 0;
};

TEST(EnvironmentTest, KeysInOrderWithEveryFact) {
  ScriptedFacts facts;
  facts.os = OsVersion{10, 0, 22631};
  // Bytes become whole KiB: 16 GiB gives 16777216, and 8 GiB plus 1023 bytes gives 8388608 because
  // the incomplete KiB is dropped.
  facts.memory = MemoryStatus{16ull << 30, (8ull << 30) + 1023};
  facts.registry[{std::string(kProcessorKey), std::string(kProcessorValue)}] =
      stored(u"  Example CPU @ 3.0GHz \t");
  facts.add_device(u"Adapter A", u"\\Registry\\Machine\\SYSTEM\\A");
  facts.registry[{"SYSTEM\\A", "DriverVersion"}] = stored(u"31.0.15");
  const json::Value environment = collect_environment(facts);
  EXPECT_EQ(json::to_compact(environment),
            R"({"os":"10.0.22631","architecture":"x86_64","cpu":"Example CPU @ 3.0GHz",)"
            R"("ramTotalKiB":16777216,"ramFreeKiB":8388608,"hardwareAvailable":true,)"
            R"("gpu":[{"Name":"Adapter A","DriverVersion":"31.0.15"}]})");
}

TEST(EnvironmentTest, NothingReadable) {
  ScriptedFacts facts;
  const json::Value environment = collect_environment(facts);
  // An unreadable OS version falls back to "windows", whereas the CPU and memory facts become null
  // and the adapter list stays an empty array.
  EXPECT_EQ(json::to_compact(environment),
            R"({"os":"windows","architecture":"x86_64","cpu":null,"ramTotalKiB":null,)"
            R"("ramFreeKiB":null,"hardwareAvailable":false,"gpu":[]})");
}

TEST(EnvironmentTest, HardwareAvailableFromAnyOneFact) {
  ScriptedFacts memory_only;
  // One KiB in total and none free still counts as a memory fact, so a free value of 0 does not
  // make the hardware unavailable.
  memory_only.memory = MemoryStatus{1024, 0};
  EXPECT_TRUE(collect_environment(memory_only)["hardwareAvailable"].get<bool>());
  ScriptedFacts gpu_only;
  gpu_only.add_device(u"Adapter");
  EXPECT_TRUE(collect_environment(gpu_only)["hardwareAvailable"].get<bool>());
  EXPECT_TRUE(collect_environment(gpu_only)["cpu"].is_null());
}

TEST(EnvironmentTest, AdapterRules) {
  ScriptedFacts facts;
  // The extra low bit makes the flags differ from kMirroringDriver itself, so the adapter is
  // skipped only if that bit is tested and not the whole value compared.
  facts.add_device(u"Mirror", u"", kMirroringDriver | 1);
  facts.add_device(u"");                                          // no description: skipped
  facts.add_device(u"First", u"\\registry\\machine\\SYSTEM\\A");  // other case: no version
  facts.add_device(u"Second", u"\\Registry\\Machine");            // shorter than the prefix
  facts.add_device(u"Second");                                    // same name twice
  facts.add_device(u"Fourth", u"\\Registry\\Machine\\SYSTEM\\A");
  facts.add_device(u"Fifth");
  facts.registry[{"SYSTEM\\A", "DriverVersion"}] = stored(u"1.2");
  const json::Value gpu = collect_environment(facts)["gpu"];
  EXPECT_EQ(json::to_compact(gpu),
            R"([{"Name":"First","DriverVersion":null},{"Name":"Second","DriverVersion":null},)"
            R"({"Name":"Second","DriverVersion":null},{"Name":"Fourth","DriverVersion":"1.2"}])");
  // The enumeration stopped at the fourth entry.
  EXPECT_EQ(facts.calls, 6);
}

TEST(EnvironmentTest, EnumerationEndsAt32Indices) {
  ScriptedFacts facts;
  // Skipped adapters use up the index limit as well. With 40 of them the source would go on
  // answering past index 31, so the end at 32 calls comes from the collector, and Late at index 40
  // is not reached.
  for (int i = 0; i < 40; ++i) facts.add_device(u"", u"");
  facts.add_device(u"Late");
  EXPECT_TRUE(collect_environment(facts)["gpu"].empty());
  EXPECT_EQ(facts.calls, 32);
}

TEST(EnvironmentTest, DescriptionIsReadUpTo128Units) {
  ScriptedFacts facts;
  facts.add_device(std::u16string(200, u'x'));
  // All 128 units belong to the name; none is given up for a terminating NUL.
  EXPECT_EQ(collect_environment(facts)["gpu"][0]["Name"], std::string(128, 'x'));
}

TEST(RegistryStringTest, SizeAndTrimRules) {
  ScriptedFacts facts;
  // Each call replaces the same registry entry, so no case depends on the one before it.
  auto read = [&](std::vector<std::uint8_t> bytes) {
    facts.registry[{"K", "V"}] = std::move(bytes);
    return read_registry_string(facts, "K", "V");
  };
  // The limit applies to the stored bytes with the NUL included: 2047 units take 4094 bytes plus 2
  // for the NUL, exactly 4096. One more unit makes the value unreadable; it is not cut short.
  EXPECT_EQ(read(stored(std::u16string(2047, u'a'))), std::string(2047, 'a'));  // 4,096 bytes
  EXPECT_EQ(read(stored(std::u16string(2048, u'a'))), std::nullopt);            // 4,098 bytes
  EXPECT_EQ(read({}), std::nullopt);
  EXPECT_EQ(read({0x41}), std::nullopt);                 // odd size
  EXPECT_EQ(read({0x41, 0x00, 0x42}), std::nullopt);     // odd size
  EXPECT_EQ(read(stored(u"ab", false)), "ab");           // no NUL: all units
  EXPECT_EQ(read(stored(u"a\0b", true)), "a");           // up to the first NUL
  EXPECT_EQ(read(stored(u" \u3000 \t")), std::nullopt);  // only white space
  EXPECT_EQ(read(stored(u"\u00a0name\u2003")), "name");  // Unicode white space trimmed
  // A surrogate without its partner turns into U+FFFD, which is EF BF BD in UTF-8, and the x after
  // it is kept.
  EXPECT_EQ(read(stored(u"\xd800x")), "\xef\xbf\xbdx");  // unpaired surrogate
  EXPECT_EQ(read_registry_string(facts, "K", "missing"), std::nullopt);
}

class LinuxFactsTest : public ::testing::Test {
 protected:
  void write(const fs::path& relative, const std::string& content) {
    fs::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << content;
  }
  // The lambda holds its own copy of release, because the returned object outlives this parameter.
  // Passing nullopt plays a kernel release that cannot be read.
  LinuxSystemFacts facts(std::optional<std::string> release = "6.1.0-18-amd64") {
    return LinuxSystemFacts(LinuxRoots{dir_ / "proc", dir_ / "sys", [release] { return release; }});
  }
  // The driver directory is what lets a card report a version. With no module/version file inside
  // it, the kernel release is used as the driver version.
  void add_card(int n, const std::string& uevent) {
    write("sys/class/drm/card" + std::to_string(n) + "/device/uevent", uevent);
    fs::create_directories(dir_ / ("sys/class/drm/card" + std::to_string(n)) / "device" / "driver");
  }

  noxar_test::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
};

TEST_F(LinuxFactsTest, ReadsEveryFact) {
  // Only the first processor block counts, and the blanks around its model name are trimmed.
  write("proc/cpuinfo",
        "processor\t: 0\nvendor_id\t: X\nmodel name\t:  Example CPU 9000  \n\n"
        "processor\t: 1\nmodel name\t: Other\n");
  // The kB figures are passed on unchanged, and free memory comes from MemAvailable, not from the
  // MemFree value of 1.
  write("proc/meminfo",
        "MemTotal:       16384000 kB\nMemFree: 1 kB\nMemAvailable:    8000000 kB\n");
  add_card(0, "DRIVER=amdgpu\nPCI_CLASS=30000\nPCI_ID=1002:73BF\n");
  // A connector directory shares the card0 prefix but must not show up as another adapter.
  write("sys/class/drm/card0-DP-1/status", "connected\n");
  add_card(1, "DRIVER=i915\nPCI_ID=8086:9A49\n");
  // A module's own version takes precedence over the kernel release, so card1 reports 2.5.1 while
  // card0 reports the full release string.
  write("sys/class/drm/card1/device/driver/module/version", "2.5.1\n");
  const json::Value environment = collect_environment(facts());
  EXPECT_EQ(json::to_compact(environment),
            R"({"os":"6.1.0","architecture":"x86_64","cpu":"Example CPU 9000",)"
            R"("ramTotalKiB":16384000,"ramFreeKiB":8000000,"hardwareAvailable":true,"gpu":[)"
            R"x({"Name":"amdgpu (1002:73BF)","DriverVersion":"6.1.0-18-amd64"},)x"
            R"x({"Name":"i915 (8086:9A49)","DriverVersion":"2.5.1"}]})x");
}

TEST_F(LinuxFactsTest, MissingSourcesBlankTheirFacts) {
  // Without MemAvailable the total is blanked too, although MemTotal can be read: the memory facts
  // come as a pair or not at all.
  write("proc/meminfo", "MemTotal: 100 kB\n");  // no MemAvailable
  // The blank line ends the first block, so a model name that appears only in the second is not
  // used.
  write("proc/cpuinfo", "processor\t: 0\n\nmodel name\t: Second block only\n");
  const json::Value environment = collect_environment(facts(std::nullopt));
  EXPECT_EQ(json::to_compact(environment),
            R"({"os":"windows","architecture":"x86_64","cpu":null,"ramTotalKiB":null,)"
            R"("ramFreeKiB":null,"hardwareAvailable":false,"gpu":[]})");
}

TEST_F(LinuxFactsTest, PipesInPlaceOfSourcesBlankTheirFacts) {
  fs::create_directories(dir_ / "proc");
  ASSERT_EQ(::mkfifo((dir_ / "proc/cpuinfo").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((dir_ / "proc/meminfo").c_str(), 0644), 0);
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The watchdog
  // is there so that a reader that waits cannot hang the run.
  noxar_test::Watchdog watchdog("facts read from pipes");
  const json::Value environment = collect_environment(facts(std::nullopt));
  EXPECT_TRUE(environment["cpu"].is_null());
  EXPECT_TRUE(environment["ramTotalKiB"].is_null());
}

TEST_F(LinuxFactsTest, VersionForms) {
  // A missing third number becomes 0 and any suffix after the numbers is dropped, but at least two
  // numbers are needed: "6" falls back like "unknown" does.
  EXPECT_EQ(collect_environment(facts("5.15"))["os"], "5.15.0");
  EXPECT_EQ(collect_environment(facts("6.8.12+deb13"))["os"], "6.8.12");
  EXPECT_EQ(collect_environment(facts("unknown"))["os"], "windows");
  EXPECT_EQ(collect_environment(facts("6"))["os"], "windows");
}

TEST_F(LinuxFactsTest, VirtualMirrorSkippedAndGapEndsEnumeration) {
  // A skipped card does not end the enumeration, so card1 is still found. Only a missing number
  // does, which is why card3 is left out.
  add_card(0, "DRIVER=evdi\n");
  add_card(1, "DRIVER=nouveau\n");
  add_card(3, "DRIVER=radeon\n");  // card2 missing: enumeration ends there
  const json::Value gpu = collect_environment(facts())["gpu"];
  ASSERT_EQ(gpu.size(), 1u);
  EXPECT_EQ(gpu[0]["Name"], "nouveau");
}

TEST_F(LinuxFactsTest, CardWithoutDriverHasNoVersion) {
  // Written without add_card so that no driver directory exists. The name is then the bare PCI ID,
  // without the parentheses used after a driver name.
  write("sys/class/drm/card0/device/uevent", "PCI_ID=1234:5678\n");
  const json::Value gpu = collect_environment(facts())["gpu"];
  ASSERT_EQ(gpu.size(), 1u);
  EXPECT_EQ(gpu[0]["Name"], "1234:5678");
  EXPECT_TRUE(gpu[0]["DriverVersion"].is_null());
}

TEST(DocumentsFolderTest, AbsoluteOnlyAndNotChecked) {
  // None of these folders has to exist, since the path is built from the variables alone. HOME
  // gets Documents appended, and a relative XDG_DOCUMENTS_DIR gives no folder.
  FakeEnvironment env{{"XDG_DOCUMENTS_DIR", "/nowhere/Docs"}};
  EXPECT_EQ(documents_folder(env), fs::path("/nowhere/Docs"));
  FakeEnvironment home{{"HOME", "/home/x"}};
  EXPECT_EQ(documents_folder(home), fs::path("/home/x/Documents"));
  FakeEnvironment relative{{"XDG_DOCUMENTS_DIR", "Docs"}};
  EXPECT_EQ(documents_folder(relative), std::nullopt);
  FakeEnvironment none;
  EXPECT_EQ(documents_folder(none), std::nullopt);
}

}  // namespace
}  // namespace noxar::windows_diagnostics

// Identifiers of the player's machine, in the forms system tools, drivers and mods write them,
// beside lines of the same look that identify nothing.

#include <gtest/gtest.h>

#include <string>

#include "crash_reports/redaction/device_ids.hpp"
#include "crash_reports/redaction/redaction.hpp"

namespace noxar::crash_reports {
namespace {

const std::string kRemoved(kDeviceIdRemoved);

struct Case {
  std::string name;
  std::string input;
  std::string expected;
};

TEST(DeviceIdRedactionTest, IdentifiersByTheirNamesAndShapes) {
  const Case rows[] = {
      {"MacColons", "link/ether 3c:7c:3f:1a:9e:42 brd ff:ff:ff:ff:ff:ff",
       "link/ether " + kRemoved + " brd ff:ff:ff:ff:ff:ff"},
      {"MacHyphensIpconfig", "   Physical Address. . . . . . . . . : 3C-7C-3F-1A-9E-42",
       "   Physical Address. . . . . . . . . : " + kRemoved},
      {"MacBareAfterName", "adapter mac_address=3c7c3f1a9e42 up",
       "adapter mac_address=" + kRemoved + " up"},
      {"MacInJson", R"({"mac":"3c:7c:3f:1a:9e:42"})", R"({"mac":")" + kRemoved + R"("})"},
      {"MachineGuidRegQuery", "    MachineGuid    REG_SZ    6f1c2a3b-4d5e-4f60-8a71-92b3c4d5e6f7",
       "    MachineGuid    REG_SZ    " + kRemoved},
      {"HwProfileGuid", "HwProfileGuid={6f1c2a3b-4d5e-4f60-8a71-92b3c4d5e6f7}",
       "HwProfileGuid=" + kRemoved},
      {"LinuxMachineId", "/etc/machine-id: 0a1b2c3d4e5f60718293a4b5c6d7e8f9",
       "/etc/machine-id: " + kRemoved},
      {"MachineIdWords", "Machine ID 0a1b2c3d4e5f60718293a4b5c6d7e8f9 read",
       "Machine ID " + kRemoved + " read"},
      {"GpuUuid", "GPU 0: NVIDIA GeForce RTX 3070 (UUID: GPU-4f1e2d3c-b4a5-9687-7869-5a4b3c2d1e0f)",
       "GPU 0: NVIDIA GeForce RTX 3070 (UUID: " + kRemoved + ")"},
      {"GpuUuidTwoWords", "GPU UUID = 4f1e2d3c-b4a5-9687-7869-5a4b3c2d1e0f",
       "GPU UUID = " + kRemoved},
      {"ProductUuid", "product_uuid: 4C4C4544-0042-3510-8052-B4C04F4A3232",
       "product_uuid: " + kRemoved},
      {"DiskSerialWmic", "SerialNumber  WD-WCC4N7KX1234", "SerialNumber  " + kRemoved},
      {"DiskSerialWords", "Serial Number: S3Z9NB0K123456L", "Serial Number: " + kRemoved},
      {"UdevSerial", "ID_SERIAL=Samsung_SSD_860_EVO_500GB_S3Z9NB0K123456L",
       "ID_SERIAL=" + kRemoved},
      {"VolumeSerial", "Volume Serial Number is 1A2B-3C4D", "Volume Serial Number is 1A2B-3C4D"},
      {"VolumeSerialKey", "VolumeSerialNumber: 1A2B3C4D", "VolumeSerialNumber: " + kRemoved},
      {"RegisteredOwner", "    RegisteredOwner    REG_SZ    Mirabelle Ervine",
       "    RegisteredOwner    REG_SZ    [name removed]"},
      {"RegisteredOwnerJson", R"({"RegisteredOwner": "Mirabelle Ervine", "x": 1})",
       R"({"RegisteredOwner": "[name removed]", "x": 1})"},
      // The same look, nothing of the machine's.
      {"Broadcast", "dst ff:ff:ff:ff:ff:ff", "dst ff:ff:ff:ff:ff:ff"},
      {"ZeroMac", "mac 00:00:00:00:00:00", "mac 00:00:00:00:00:00"},
      {"SevenPairs", "3c:7c:3f:1a:9e:42:11", "3c:7c:3f:1a:9e:42:11"},
      {"Ipv6", "[fe80::3e7c:3fff:fe1a:9e42]:7777", "[fe80::3e7c:3fff:fe1a:9e42]:7777"},
      {"Time", "at 10:42:07 frame 12", "at 10:42:07 frame 12"},
      {"ComClassGuid", "CLSID {6B29FC40-CA47-1067-B31D-00DD010662DA} registered",
       "CLSID {6B29FC40-CA47-1067-B31D-00DD010662DA} registered"},
      {"PluginGuid", "Plugin GUID: 6f1c2a3b-4d5e-4f60-8a71-92b3c4d5e6f7",
       "Plugin GUID: 6f1c2a3b-4d5e-4f60-8a71-92b3c4d5e6f7"},
      {"SerialPort", "serial port COM3 opened", "serial port COM3 opened"},
      {"Serializer", "serializer version 12345 loaded", "serializer version 12345 loaded"},
      {"UnfilledSerial", "Serial Number: To Be Filled By O.E.M.",
       "Serial Number: To Be Filled By O.E.M."},
      {"ShortFsUuid", "UUID=1A2B-3C4D /boot/efi vfat", "UUID=1A2B-3C4D /boot/efi vfat"},
  };
  for (const Case& row : rows) EXPECT_EQ(redact_text(row.input, {}), row.expected) << row.name;
}

// An account after a domain of capitals alone, in a line about an account; such capitals before
// a folder or a file stay.
TEST(DeviceIdRedactionTest, AccountsAfterADomainWithoutDigits) {
  const Case rows[] = {
      {"UserColon", R"(User: CONTOSO\mervine)", "User: [name removed]"},
      {"OwnerOfFile", R"(owner MYPC\Mirabelle of save.ess)", "owner [name removed] of save.ess"},
      {"LogonAs", R"(logon as WORKSTATION\\anna.maria ok)", "logon as [name removed] ok"},
      {"NoAccountWord", R"(copied to SKSE\Plugins)", R"(copied to SKSE\Plugins)"},
      {"FileAfterCapitals", R"(user log SKSE\skse64.log)", R"(user log SKSE\skse64.log)"},
      {"BuiltIn", R"(account NT AUTHORITY\SYSTEM)", R"(account NT AUTHORITY\SYSTEM)"},
      {"BuiltInGroup", R"(user group BUILTIN\Users)", R"(user group BUILTIN\Users)"},
      {"RegistryRoot", R"(user key HKCU\Software)", R"(user key HKCU\Software)"},
  };
  for (const Case& row : rows) EXPECT_EQ(redact_text(row.input, {}), row.expected) << row.name;
}

}  // namespace
}  // namespace noxar::crash_reports

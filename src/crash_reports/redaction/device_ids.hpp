#pragma once
// Identifiers of the player's machine, personal data by law in many places though no fixed
// pattern names them: network adapters' MAC addresses (six pairs of hexadecimal digits joined by
// ":" or "-", or twelve digits after a MAC address's name), and after their names the Windows
// MachineGuid and HwProfileGuid, the Linux machine-id, UUIDs (GPU, product, partition), disk and
// volume serial numbers. Each becomes "[device ID removed]"; the owner's name after
// RegisteredOwner becomes "[name removed]". Shared and empty values (all zeros, broadcast) stay.

#include <string>
#include <string_view>

namespace noxar::crash_reports {

inline constexpr std::string_view kDeviceIdRemoved = "[device ID removed]";

std::string replace_device_ids(std::string_view line);

}  // namespace noxar::crash_reports

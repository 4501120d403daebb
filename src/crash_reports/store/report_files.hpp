#pragma once
// Finding, reading, saving and deleting one stored report.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.hpp"
#include "crash_reports/store/local_report.hpp"
#include "crash_reports/store/report_store.hpp"

namespace noxar::crash_reports {

// Larger "record.json" files are refused unread.
inline constexpr std::uint64_t kMaxRecordBytes = 1'114'112;

Result<LocalReport> load_local_report(const std::filesystem::path& root, std::string_view id);

// Under records_lock; a dismissal already on disk wins over the record's own flag.
Status save_local_report(const ReportStore& store, LocalReport record);

// Removes the known files and then the folder if it is empty; a linked folder is left alone.
Status delete_report_files(const std::filesystem::path& root, std::string_view id);

}  // namespace noxar::crash_reports

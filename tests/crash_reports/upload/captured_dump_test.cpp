// A crash captured from a real process and carried through its report, the export and the upload:
// nothing of the crashed program's environment leaves with it.

#include <gtest/gtest.h>

#include "crash_capture/watch_fixture.hpp"
#include "crash_reports/assembly/crash_report.hpp"
#include "crash_reports/store_fixture.hpp"
#include "crash_reports/upload/report_upload.hpp"
#include "fakes/crash_report_service.hpp"

namespace noxar::crash_reports {
namespace {

namespace fs = std::filesystem;
using crash_capture::testing::exit_of;
using noxar_test::slurp;
using crash_capture::testing::kPlantedName;
using crash_capture::testing::kPlantedValue;
using crash_capture::testing::start_planted_crash_target;
using crash_capture::testing::watch_process;
using fakes::FakeCrashReportService;

const std::string kId = "0123456789abcdef0123456789abcdef";

class CapturedDumpTest : public testing::StoreTest {};

TEST_F(CapturedDumpTest, TheTargetsEnvironmentIsInNoDumpExportOrUpload) {
  const fs::path folder = root() / "reports" / kId;
  fs::create_directories(folder);
  // The target is started with a marker name and value in its environment, which the searches at
  // the end look for.
  platform::ProcessHandle target = start_planted_crash_target({"write"});
  ASSERT_TRUE(target.valid());
  watch_process(target.pid(), folder);
  // 0xC0000005 is the Windows status for an access violation; the report below is built with the
  // same code.
  EXPECT_EQ(exit_of(target), 0xC0000005u);
  const std::string dump = slurp(folder / "crash.dmp");
  // An empty dump would pass every search below without proving a thing.
  ASSERT_FALSE(dump.empty()) << "no dump was captured";

  ReportContext context;
  context.target = "game";
  context.id = kId;
  context.started = testing::kNow;
  ReportStore store = make_store();
  // Writes record.json into the folder that already holds the dump, so that export and upload find
  // both under one ID.
  ASSERT_TRUE(build_crash_report(store, context, kGameCrash, 0xC0000005u, 7).ok());
  const auto exported = export_report(store, kId, true);
  ASSERT_TRUE(exported.ok()) << exported.error();

  // The service starts its threads only now: the watcher above was forked from this process.
  FakeCrashReportService service;
  // The receipt allows dumps up to kMaxDumpBytes, so the service's limit does not keep this one
  // from being sent.
  service.script_reports({FakeCrashReportService::receipt(
      FakeCrashReportService::report_id(1), FakeCrashReportService::token(), kMaxDumpBytes)});
  // Set late, because the store was made before the service had an endpoint.
  store.upload.endpoint = service.endpoint();
  const auto uploaded = upload_report(store, kId, "", "", true);
  ASSERT_TRUE(uploaded.ok()) << uploaded.error();
  ASSERT_EQ(service.report_requests().size(), 1u);
  ASSERT_EQ(service.dump_requests().size(), 1u);

  const std::string exported_dump = slurp(fs::path(*exported) / "crash.dmp");
  // Export and upload must carry the dump byte for byte, so nothing is added or lost on the way.
  EXPECT_EQ(exported_dump, dump);
  EXPECT_EQ(service.dump_requests()[0].body, dump);
  const std::vector<std::pair<std::string, std::string>> outputs = {
      {"dump", dump},
      {"record", slurp(folder / "record.json")},
      {"exported report", slurp(fs::path(*exported) / "report.json")},
      {"exported dump", exported_dump},
      {"uploaded report", service.report_requests()[0].body},
      {"uploaded dump", service.dump_requests()[0].body},
  };
  // The name is searched as well as the value, since a variable's name alone already shows part of
  // the environment.
  for (const auto& [what, bytes] : outputs) {
    EXPECT_EQ(bytes.find(kPlantedValue), std::string::npos) << what;
    EXPECT_EQ(bytes.find(kPlantedName), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace noxar::crash_reports

/*
 * Feeds capture events to the writer and reads back the JSON files it leaves in a folder. The
 * order of events matters: the exception record appears once the crash's details are complete, the
 * dump's result is then added to it, and the status file comes last. A failed attach leads
 * straight to the status file.
 */
#include "crash_capture/helper_capture.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/json.hpp"
#include "fakes/file_text.hpp"
#include "fakes/scratch_dir.hpp"

namespace noxar::crash_capture {
namespace {

namespace fs = std::filesystem;
using namespace game_world;

json::Value read_json(const fs::path& file) {
  return json::parse(noxar_test::slurp(file)).value();
}

TEST(HelperCaptureTest, TheRecordIsWrittenBeforeTheDumpAndCompletedAfterIt) {
  noxar_test::ScratchDir dir;
  // The content is no valid module, but the file can still be read, so the record below carries
  // its hash.
  const fs::path module = noxar_test::put_in(dir.path(), "SkyrimSE.exe", "not a PE file");
  auto events = helper_capture_writer(dir.path());
  events(Capturing{});
  events(Crash{0xC0000005u, 0, 0x140001010u, 284, {1, 0x10}});
  events(CrashModule{0x140000000u, 0x4e000u, module.string()});
  events(CrashModule{0x170000000u, 0x361000u, "C:\\windows\\system32\\ntdll.dll"});
  events(CrashEnd{});

  // Read before any dump event, so the crash details are already on disk if writing the dump never
  // finishes.
  json::Value record = read_json(dir.path() / "exception.json");
  EXPECT_EQ(record["exceptionCode"], "0xC0000005");
  EXPECT_EQ(record["module"], "SkyrimSE.exe");
  EXPECT_EQ(record["rva"], "0x1010");
  EXPECT_EQ(record["access"], "write");
  EXPECT_EQ(record["invalidAddress"], "0x10");
  EXPECT_EQ(record["threadId"], 284);
  ASSERT_EQ(record["loadedModules"].size(), 2u);
  EXPECT_EQ(record["loadedModules"][1]["name"], "ntdll.dll");  // a path the prefix cannot show
  EXPECT_TRUE(record["loadedModules"][0]["sha256"].is_string());
  EXPECT_EQ(record["dumpCaptured"], false);
  EXPECT_FALSE(fs::exists(dir.path() / "capture-status.json"));

  // A failed dump rewrites the record with the failing call and its error number, 5 here, while
  // the crash details need no second event.
  events(Dump{false, "write", 5});
  record = read_json(dir.path() / "exception.json");
  EXPECT_EQ(record["dumpCaptured"], false);
  EXPECT_EQ(record["dumpError"], "MiniDumpWriteDump osError=5");

  events(CaptureDone{});
  const json::Value status = read_json(dir.path() / "capture-status.json");
  EXPECT_EQ(status["completed"], true);
  EXPECT_EQ(status["error"], nullptr);
}

TEST(HelperCaptureTest, AFailedAttachIsTheWatchersText) {
  noxar_test::ScratchDir dir;
  // No crash was reported before the failure, so there is a status and no exception record.
  helper_capture_writer(dir.path())(CaptureFailed{"attach"});
  EXPECT_EQ(read_json(dir.path() / "capture-status.json")["error"],
            "Exception capture unavailable (another debugger or permissions)");
  EXPECT_FALSE(fs::exists(dir.path() / "exception.json"));
}

}  // namespace
}  // namespace noxar::crash_capture

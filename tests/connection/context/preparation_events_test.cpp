/*
 * Pins the exact JSON text of progress events and of the preparation result, key order included,
 * and checks that progress can be emitted without a page to receive it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common/json.hpp"
#include "common/json_record.hpp"
#include "connection/context/preparation_context.hpp"
#include "shell/app.hpp"

namespace noxar::connection {
namespace {

TEST(PreparationEvents, PayloadKeysInOrderAndResultShape) {
  auto events = std::make_shared<shell::RecordingEvents>();
  emit_preparation_progress(shell::App::for_tests(events), "op", "installing", "", 0, 14);
  ASSERT_EQ(events->events().size(), 1u);
  EXPECT_EQ(json::to_compact(events->events()[0].payload),
            R"({"operationId":"op","stage":"installing","file":"","completed":0,"total":14})");

  // Only three fields are set, so the rest show their defaults: counts as 0, lists as [], and the
  // runtime manifest hash as null instead of a key left out.
  PreparedServer result;
  result.resource_url = "http://h:8080/";
  result.verified_files = 14;
  result.load_order = {"A.esp"};
  EXPECT_EQ(json::to_compact(json::to_value(result)),
            R"({"resourceUrl":"http://h:8080/","downloadedFiles":0,"cachedFiles":0,)"
            R"("loadOrder":["A.esp"],"preservedFiles":[],"runtimeManifestSha256":null,)"
            R"("verifiedFiles":14})");

  // Without a page every emit is dropped and the caller goes on.
  emit_preparation_progress(shell::App(shell::App::Parts{}), "op", "ready", "", 14, 14);
}

}  // namespace
}  // namespace noxar::connection

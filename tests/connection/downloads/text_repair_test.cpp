/*
 * Checks that repair_text_download gives back text whose line endings changed on the way only when
 * a converted form matches the declared size and digest, and that is_text_file judges a name by
 * its extension, ignoring case.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/sha256.hpp"
#include "connection/downloads/download.hpp"

namespace noxar::connection {
namespace {

TEST(TextRepair, Forms) {
  const std::string lf = "a\nb\r\nc\rd\n";  // a lone CR stays
  const std::string crlf = "a\r\nb\r\nc\rd\r\n";
  struct Case {
    std::string received;
    std::string original;
    std::optional<std::string> repaired;
  } cases[] = {
      {crlf, "a\nb\nc\rd\n", "a\nb\nc\rd\n"},
      {"a\nb\nc\rd\n", crlf, crlf},  // the host went the other way
      {crlf + std::string(1, '\0'), "a\nb\nc\rd\n", std::nullopt},
      {lf, "x", std::nullopt},  // more than twice the declared size
      {crlf, "something else", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair_text_download(c.received, c.original.size(), common::sha256_hex(c.original)),
              c.repaired)
        << c.received;
  }
  // Size and digest describe these very bytes, so what speaks against them is the length, one byte
  // over the limit.
  const std::string big(kMaxRepairableTextBytes + 1, 'a');
  EXPECT_EQ(repair_text_download(big, big.size(), common::sha256_hex(big)), std::nullopt);
}

TEST(TextFiles, Extensions) {
  for (const char* name : {"a.js", "b.JSON", "Data/x.Html", "c.toml", "d.yaml", "e.map"}) {
    EXPECT_TRUE(is_text_file(name)) << name;
  }
  // What follows the last dot counts: json and Data/ini have no dot, and a.json.bak ends in bak.
  for (const char* name : {"a.dll", "json", "a.json.bak", "a.", "Data/ini"}) {
    EXPECT_FALSE(is_text_file(name)) << name;
  }
}

}  // namespace
}  // namespace noxar::connection

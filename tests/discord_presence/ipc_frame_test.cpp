/*
 * Checks the bytes exchanged with Discord and the activity JSON they carry, by comparing exact
 * output. The frame tests cover encode_frame, encode_json_frame on top of it, and take_frame,
 * which cuts one frame at a time off the front of a growing input buffer. The activity tests run
 * sanitize_display_text alone, then build_activity, which picks its texts from the mode, streamer
 * flag, playing flag, language and server name.
 */
#include "discord_presence/ipc_frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.hpp"
#include "discord_presence/activity.hpp"

namespace noxar::discord_presence {
namespace {

// Packs both values by hand, lowest byte first, so expected input does not rely on encode_frame:
// header(1, 2) gives 01 00 00 00 02 00 00 00.
std::string header(std::uint32_t opcode, std::uint32_t length) {
  std::string out;
  for (std::uint32_t value : {opcode, length}) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
  }
  return out;
}

TEST(IpcFrameTest, EncodesLittleEndianHeaderAndLimit) {
  auto frame = encode_frame(0x01020304, "ab");
  ASSERT_TRUE(frame.ok());
  // The explicit size of 10 (8 header bytes plus 2) is needed because the header contains zero
  // bytes, which would otherwise end the string early.
  EXPECT_EQ(*frame, std::string("\x04\x03\x02\x01\x02\x00\x00\x00"
                                "ab",
                                10));
  // The limit counts the payload without its header, and 65536 itself still passes.
  EXPECT_TRUE(encode_frame(1, std::string(65536, 'x')).ok());
  auto over = encode_frame(1, std::string(65537, 'x'));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "Discord frame exceeds limit");

  auto handshake = encode_json_frame(0, json::Value{{"v", 1}, {"client_id", "17"}});
  ASSERT_TRUE(handshake.ok());
  // Skipping the 8 header bytes leaves the JSON. Keys keep their insertion order; sorted keys
  // would put client_id first.
  EXPECT_EQ(handshake->substr(8), R"({"v":1,"client_id":"17"})");
  // Bytes that are not UTF-8 go out replaced, so the payload is always UTF-8 text.
  auto replaced = encode_json_frame(1, json::Value{{"name", std::string("a\xff")}});
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(replaced->substr(8), "{\"name\":\"a\uFFFD\"}");
}

TEST(IpcFrameTest, TakesWholeFramesAndLeavesTheRest) {
  struct Case {
    std::string input;
    bool fails;
    std::optional<IpcFrame> frame;
    std::string left;
  };
  const std::string two = header(1, 2) + "{}" + header(3, 1) + "p";
  const std::vector<Case> cases = {
      {"", false, std::nullopt, ""},
      {header(1, 2).substr(0, 7), false, std::nullopt, header(1, 2).substr(0, 7)},
      {header(1, 2) + "{", false, std::nullopt, header(1, 2) + "{"},
      {two, false, IpcFrame{1, "{}"}, header(3, 1) + "p"},
      {header(2, 0), false, IpcFrame{2, ""}, ""},
      // The declared length fails as soon as the header is there.
      {header(1, 65537), true, std::nullopt, header(1, 65537)},
      {header(1, 65536) + "x", false, std::nullopt, header(1, 65536) + "x"},
  };
  for (const auto& c : cases) {
    std::string input = c.input;
    // An incomplete frame is a success holding nullopt, so a caller can append more bytes and try
    // again. Failure is kept for a declared length above the limit.
    auto taken = take_frame(input);
    EXPECT_EQ(!taken.ok(), c.fails);
    if (taken.ok()) {
      EXPECT_EQ(*taken, c.frame);
    } else {
      EXPECT_EQ(taken.error(), "Discord frame exceeds limit");
    }
    // The input shrinks only by a whole frame taken; after a partial or oversized one it must be
    // untouched.
    EXPECT_EQ(input, c.left);
  }
}

TEST(ActivityTest, SanitizeDropsControlsAndCountsCharacters) {
  // The literals are split because a hex escape swallows following hex digits: "\x01b" would be
  // one escape, not a control byte and a letter.
  EXPECT_EQ(sanitize_display_text("a\x01"
                                  "b\x7f"
                                  "c\xc2\x85"
                                  "d\n",
                                  64),
            "abcd");
  // Bidirectional embeddings, overrides and isolates are removed, since they could reorder the
  // text around them.
  EXPECT_EQ(sanitize_display_text("x\u202ay\u202ez\u2066w\u2069v\u2067", 64), "xyzwv");
  EXPECT_EQ(sanitize_display_text("\u202b\u2068", 64), "");
  // The limit counts characters, not bytes: each of these letters takes two bytes in UTF-8, so the
  // result is six bytes long.
  EXPECT_EQ(sanitize_display_text("жжжж", 3), "жжж");
  EXPECT_EQ(sanitize_display_text("\xff"
                                  "a",
                                  64),
            "\uFFFD"
            "a");
  EXPECT_EQ(sanitize_display_text("a\u200fb", 64), "a\u200fb");  // marks are kept
}

TEST(ActivityTest, TableOfModes) {
  auto activity = [](std::string mode, bool streamer, bool playing, std::string language,
                     std::optional<std::string> server) {
    PresenceRequest r{std::move(mode), streamer, playing, std::move(server), std::move(language)};
    return json::to_compact(build_activity(r, 1234));
  };
  const std::string game = R"("state":"Skyrim Special Edition")";
  EXPECT_EQ(activity("disabled", false, true, "en", "S"), "null");
  EXPECT_EQ(activity("hidden", false, false, "de", "S"),
            R"({"type":0,"details":"Velmora","state":"Im Launcher"})");
  EXPECT_EQ(activity("hidden", false, true, "en", "S"),
            R"({"type":0,"details":"Velmora",)" + game + "}");
  EXPECT_EQ(activity("enabled", true, false, "ru", "S"),
            R"({"type":0,"details":"Velmora","state":"В лаунчере"})");
  // Streamer mode gives the same activity as hidden mode: neither the server name nor the start
  // time appears.
  EXPECT_EQ(activity("enabled", true, true, "en", "S"),
            R"({"type":0,"details":"Velmora",)" + game + "}");
  // An unknown language falls back to the English texts.
  EXPECT_EQ(activity("enabled", false, false, "xx", "S"),
            R"({"type":0,"details":"Discovering servers","state":"In the launcher"})");
  EXPECT_EQ(activity("enabled", false, true, "en", "S"),
            R"({"type":0,"details":"S",)" + game + R"(,"timestamps":{"start":1234}})");
  // The last name is not empty but consists of characters the sanitizer drops, so it must end up
  // like a missing one.
  for (const std::optional<std::string>& none :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("\n\u202e")}) {
    EXPECT_EQ(activity("enabled", false, true, "en", none),
              R"({"type":0,"details":"Velmora",)" + game + R"(,"timestamps":{"start":1234}})");
  }
  std::string long_name;
  // The repeating alphabet makes a wrong cut visible, which a run of one letter would not: the 200
  // characters must be cut to the first 120.
  for (int i = 0; i < 200; ++i) long_name += static_cast<char>('a' + i % 26);
  const auto details =
      json::parse(activity("enabled", false, true, "en", long_name)).value()["details"];
  EXPECT_EQ(details.get<std::string>(), long_name.substr(0, 120));
}

}  // namespace
}  // namespace noxar::discord_presence

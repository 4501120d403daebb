// Redaction of a 64 KiB log tail, the most a report reads of one log, in the shapes that cost the
// scanners most: an address whose host is thousands of one-letter non-ASCII labels, many such
// addresses, runs of key words, JSON web token starts, escapes and folders, Steam IDs whole and
// cut short, UNC paths, names behind references and accents, grouped hexadecimal and long hex
// lines tried against a full register of token digests of every length, secrets after ticket
// words, Steam ID tables and device keys, and an ordinary log with many known values. Prints each
// median time in
// milliseconds and its ratio to the ordinary log's in the same run; the aim is below 50 ms for
// every tail.
//
//   bench_report_redaction [rounds=9]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "crash_reports/redaction/known_values_file.hpp"
#include "crash_reports/redaction/redaction.hpp"

using noxar::bench::median;
using noxar::bench::seconds_of;
namespace cr = noxar::crash_reports;

namespace {

constexpr std::size_t kTail = 65'536;
// One of the kept pieces of the register below.
constexpr std::size_t kLongPiece = 120;

std::string repeated(const std::string& piece, std::size_t bytes = kTail) {
  std::string out;
  while (out.size() + piece.size() <= bytes) out += piece;
  return out;
}

std::string ordinary_log() {
  return repeated(
      "1700000000 SessionManager initialized for Lydia\n"
      "[Settings] iToggleKey = 157 on quillhost\n"
      "plugin Secret_Passages.esp loaded from C:\\Users\\Anna\\Documents\\My Games\n"
      "fetched https://cdn.example.org/mods/a.esp?x=1 in 12 ms\n");
}

// Addresses whose hosts are `labels` one-letter non-ASCII labels, a few to a line.
std::string idn_addresses(int labels) {
  std::string line;
  std::string text;
  while (text.size() + line.size() < kTail - 3 * labels - 16) {
    std::string host = "http://";
    for (int label = 0; label < labels; ++label) host += "\xc3\xa4.";
    line += host + "x/p ";
    if (line.size() > 1900) {
      text += line + "\n";
      line.clear();
    }
  }
  return text + line;
}

// Letters and digits as a token's are, the same in every run for the same seed.
std::string random_token(std::size_t chars, std::uint64_t seed) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
  constexpr std::string_view kDigits = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (std::size_t i = 0; i < chars; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    out.push_back(kDigits[(state >> 33) % kDigits.size()]);
  }
  return out;
}

std::vector<std::pair<const char*, std::string>> tails() {
  std::string one_host = "http://";
  while (one_host.size() < kTail - 8) one_host += "\xc3\xa4.";
  one_host += "x/p\n";
  return {
      {"ordinary log, known values", ordinary_log()},
      {"one address, 20k non-ASCII labels", one_host},
      {"addresses of 120 non-ASCII labels", idn_addresses(120)},
      {"addresses of 337 non-ASCII labels", idn_addresses(337)},
      {"key words joined by hyphens", repeated("key-")},
      {"JSON web token starts", repeated("eyJ")},
      {"secret keys with blanks", repeated("a_token ")},
      {"percent escapes", repeated("%2F")},
      {"home folders", repeated("/home/a")},
      {"bare hosts", repeated("a.com/")},
      {"domain accounts", repeated("AB-1\\")},
      {"Steam ID forms cut short", repeated("[U:1: STEAM_0:1:x accountid userdata/ 0x011000010 ")},
      {"Steam IDs", repeated("0110000105303C09 76561198047312905 [U:1:87047177] ")},
      {"digit runs", repeated("7")},
      {"UNC paths", repeated("\\\\PC-1\\C$\\Users\\a ")},
      {"references and accents", repeated("S&eacute;raphine&nbsp;V&#x153;lund Se\xcc\x81 \xe9 ")},
      {"grouped hexadecimal", repeated("0x14, 0x00, 0x6a ")},
      {"one line of hexadecimal", repeated("a")},
      {"a kept piece's last characters, repeated",
       repeated(random_token(kLongPiece, kLongPiece).substr(kLongPiece - 20))},
      {"ticket words and values", repeated("ticket 0x14000000 ")},
      {"Steam ID table", "steamid,name\n" + repeated("87047177,Lydia\n")},
      {"device keys", repeated("serial uuid mac 3c:7c ")},
  };
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  cr::PlayerValues player;
  player.homes = {"/srv/players/anna"};
  player.names = {"Lydia", "quillhost", "Anna Karlsson", "annak", "J\xc3\xbcrgen", "DiscordUser42"};
  player.emails = {"anna.k@mail.test"};
  player.secrets = {"tok_5f8e2a9c1b7d", std::string(64, 'a')};
  player.steam_ids = {76561198012345678ull};
  // A full register of earlier runs' token pieces, each of another length.
  player.secret_digests.salt = std::string(32, 'a');
  for (std::size_t i = 0; i < cr::kMaxRememberedValues; ++i) {
    player.secret_digests.digests.push_back(
        cr::secret_piece_digests(player.secret_digests.salt, random_token(20 + i, 20 + i)).front());
  }
  const cr::KnownValues known(player);

  double baseline = 0;
  bool within = true;
  for (const auto& [name, text] : tails()) {
    std::vector<double> times;
    std::size_t out_size = 0;
    for (int i = 0; i < rounds; ++i) {
      times.push_back(seconds_of([&] { out_size = cr::redact_text(text, known).size(); }));
    }
    const double ms = median(times) * 1000;
    if (baseline == 0) baseline = ms;
    within = within && ms < 50;
    std::printf("%-36s %6zu bytes -> %6zu  %8.2f ms  x%.2f\n", name, text.size(), out_size, ms,
                ms / baseline);
  }
  std::printf("%s\n", within ? "every tail below 50 ms" : "a tail took 50 ms or more");
  return 0;
}

/*
 * Replaces account numbers that only earlier lines make recognisable, so lines must arrive in
 * order, through one object per text. Each line passes the table step, whose result feeds the
 * friends step. A header line fixes separator, field count and account columns for the rows after
 * it, while brace depth carried from line to line tells which quoted keys are friends. Both steps
 * find ranges and hand them to one shared replacer.
 */
#include "crash_reports/redaction/steam_id_blocks.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "common/text.hpp"
#include "crash_reports/common/text_scan.hpp"
#include "crash_reports/redaction/steam_ids.hpp"

namespace noxar::crash_reports {
namespace {

constexpr std::array<char, 4> kSeparators = {',', ';', '\t', '|'};
// Column names, letter case, blanks, "_" and "-" aside.
constexpr std::array<std::string_view, 9> kAccountColumns = {
    "accountid", "steamaccountid", "steamid",       "steamid32",      "steamid3",
    "steamid64", "friendid",       "friendsteamid", "friendaccountid"};
// The largest 64-bit value, 18446744073709551615, has 20 digits.
constexpr std::size_t kMaxAccountDigits = 20;

struct Field {
  std::size_t begin;
  std::size_t end;
};

// Runs one step past the last character so that the last field is closed too. Empty fields count:
// "a,,b" gives three, and an empty line gives one.
std::vector<Field> split(std::string_view line, char separator) {
  std::vector<Field> fields;
  std::size_t begin = 0;
  for (std::size_t at = 0; at <= line.size(); ++at) {
    if (at == line.size() || line[at] == separator) {
      fields.push_back({begin, at});
      begin = at + 1;
    }
  }
  return fields;
}

// The field without blanks and quotes around it.
Field inner(std::string_view line, Field field) {
  while (field.begin < field.end && (line[field.begin] == ' ' || line[field.begin] == '"')) {
    ++field.begin;
  }
  while (field.end > field.begin && (line[field.end - 1] == ' ' || line[field.end - 1] == '"')) {
    --field.end;
  }
  return field;
}

// Folding makes "Steam_ID 64" match "steamid64"; the whole name must match, so "steamid_old" does
// not.
bool names_account_column(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c != ' ' && c != '_' && c != '-') folded.push_back(text::ascii_lower(c));
  }
  return std::find(kAccountColumns.begin(), kAccountColumns.end(), folded) != kAccountColumns.end();
}

// An account number or 64-bit ID: digits only, not zero.
bool is_account_number(std::string_view text) {
  if (text.empty() || text.size() > kMaxAccountDigits) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  return text.find_first_not_of('0') != std::string_view::npos;
}

// The ranges must ascend and not overlap, since the text between them is copied in one pass; with
// no ranges the line comes back unchanged.
std::string replaced(std::string_view line, const std::vector<Field>& ranges) {
  std::string out;
  std::size_t copied = 0;
  for (const Field& range : ranges) {
    out.append(line.substr(copied, range.begin - copied));
    out.append(kSteamIdRemoved);
    copied = range.end;
  }
  out.append(line.substr(copied));
  return out;
}

// The first quoted token of a line: where its text begins and ends.
std::optional<Field> first_quoted(std::string_view line) {
  const std::size_t open = line.find_first_not_of(" \t");
  if (open == std::string_view::npos || line[open] != '"') return std::nullopt;
  const std::size_t close = line.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return Field{open + 1, close};
}

}  // namespace

std::string SteamIdBlocks::apply(std::string_view line) {
  return apply_friends(apply_table(line));
}

std::string SteamIdBlocks::apply_table(std::string_view line) {
  if (separator_ != 0) {
    const std::vector<Field> fields = split(line, separator_);
    // Equal field counts make a row, which also keeps every stored column index within the fields.
    if (fields.size() == fields_) {
      std::vector<Field> numbers;
      for (std::size_t column : columns_) {
        const Field value = inner(line, fields[column]);
        if (is_account_number(line.substr(value.begin, value.end - value.begin))) {
          numbers.push_back(value);
        }
      }
      return replaced(line, numbers);
    }
    // No return here: the line that ends one table may be the header of the next.
    separator_ = 0;
  }
  for (char separator : kSeparators) {
    const std::vector<Field> fields = split(line, separator);
    // A lone "steamid" without a separator is no header.
    if (fields.size() < 2) continue;
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field name = inner(line, fields[i]);
      if (names_account_column(line.substr(name.begin, name.end - name.begin))) {
        columns.push_back(i);
      }
    }
    if (columns.empty()) continue;
    separator_ = separator;
    fields_ = fields.size();
    columns_ = std::move(columns);
    break;
  }
  return std::string(line);
}

std::string SteamIdBlocks::apply_friends(std::string_view line) {
  const std::string_view trimmed = text::trim_white_space(line);
  if (friends_depth_ == 0) {
    const bool names_friends = text::ascii_istarts_with(trimmed, "\"friends\"");
    // The brace may stand on the "friends" line or on the next one; any other next line clears the
    // flag, and the block is not entered.
    if (names_friends || friends_named_) {
      const int balance = scan::unquoted_balance(line, "{", "}");
      friends_named_ = names_friends && balance == 0;
      friends_depth_ = std::max(0, balance);
    }
    return std::string(line);
  }
  // The depth before this line's braces decides, so a key with its "{" on the same line still
  // counts as directly inside the block.
  const int depth = friends_depth_;
  friends_depth_ = std::max(0, friends_depth_ + scan::unquoted_balance(line, "{", "}"));
  const auto key = first_quoted(line);
  // Depth 1 holds the friends' own keys; at depth 2 and below are their fields, whose keys stay
  // even when numeric.
  if (depth != 1 || !key || !is_account_number(line.substr(key->begin, key->end - key->begin))) {
    return std::string(line);
  }
  return replaced(line, {*key});
}

}  // namespace noxar::crash_reports

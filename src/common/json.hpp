#pragma once
// Strict JSON: one value per document, exact error texts with positions, integers kept apart
// from floats as written in the source text.
//
// Positions are "line L column C": 1-based lines; the column counts bytes from the start of the
// line up to the byte where the fault was found (0 when the fault is at the very start of a line,
// as for an empty document).
//
// Numbers: a number written without fraction or exponent is an integer (unsigned when not
// negative); an integer beyond the 64-bit range is kept as the nearest floating-point value, so
// it then reads as a float ("floating point `1.8446744073709552e19`"). A float beyond the double
// range fails with "number out of range". "-0" is the integer 0.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace noxar::json {

using Value = nlohmann::ordered_json;

// Most nested arrays and objects a document may hold.
inline constexpr int kMaxDepth = 128;

// Parses one JSON value followed only by white space. A key given twice: the last one wins.
Result<Value> parse(std::string_view text);

// Removes `key` from an object and moves the object's last member into the place it leaves, so
// that every other member keeps its position. Gives false when the key is not there. Setting a
// key through operator[] keeps an existing member's place and appends a new one.
bool swap_remove(Value& object, std::string_view key);

// Two-space indentation, as files are written.
std::string to_pretty(const Value& value);
std::string to_compact(const Value& value);

// The reader's description of a value in type errors: "null", "boolean `true`", "integer `5`",
// "floating point `42.5`", "string \"ab\"", "sequence", "map".
std::string describe(const Value& value);

// Shortest text that reads back as the same double, in the form used by describe() and the
// writer: "42.5", "3.0", "1e20", "1.5e-7".
std::string format_float(double value);

}  // namespace noxar::json

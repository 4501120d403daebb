/*
 * Parses key-value text into a tree of VdfNode and looks values up in it. read_vdf_file loads the
 * bytes and passes them to parse_vdf, which checks the size and runs a Reader over them. Within
 * the Reader, next() cuts the text into tokens and pairs() builds the nodes from them, calling
 * itself for each nested block. Size and depth are limited, and the first error ends the parse, so
 * a caller gets a whole tree or none. Lookups return pointers and views into the tree, which must
 * outlive them.
 */
#include "platform/steam/vdf.hpp"

#include "common/text.hpp"
#include "platform/file_read.hpp"

namespace noxar::platform::steam {

namespace {

// A default token means the end of the text. kDirective marks the bare words #include and #base;
// in quotes they are ordinary text.
struct Token {
  enum class Kind { kEnd, kText, kOpen, kClose, kDirective } kind = Kind::kEnd;
  std::string text;
};

// Makes one forward pass and is used for one document. It holds a view of the text and a reference
// to the limits, so both must outlive it.
class Reader {
 public:
  Reader(std::string_view text, const VdfLimits& limits) : text_(text), limits_(limits) {}

  Result<VdfNode> document() {
    VdfNode root;
    root.block = true;
    NOXAR_TRY(pairs(root, 0));
    return root;
  }

 private:
  // The line is where reading stopped, which for an unclosed quote or block is the end of the
  // text, not where it was opened.
  Error error(const std::string& what) const {
    return fail("line " + std::to_string(line_) + ": " + what);
  }

  void skip_blank_and_comments() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "//") {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  static bool ends_bare(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' ||
           c == '{' || c == '}' || c == '"';
  }

  Result<Token> next() {
    skip_blank_and_comments();
    Token token;
    if (pos_ >= text_.size()) return token;
    const char c = text_[pos_];
    if (c == '{' || c == '}') {
      ++pos_;
      token.kind = c == '{' ? Token::Kind::kOpen : Token::Kind::kClose;
      return token;
    }
    token.kind = Token::Kind::kText;
    if (c == '"') {
      ++pos_;
      while (true) {
        if (pos_ >= text_.size()) return error("unterminated quoted text");
        const char d = text_[pos_++];
        if (d == '"') break;
        if (d == '\n') ++line_;
        if (d == '\\' && pos_ < text_.size()) {
          const char e = text_[pos_++];
          switch (e) {
            case 'n': token.text += '\n'; break;
            case 't': token.text += '\t'; break;
            case '\\': token.text += '\\'; break;
            case '"': token.text += '"'; break;
            default:
              // Not an escape Steam writes: both characters stay.
              token.text += '\\';
              // Stepping back lets the loop read the second character in its own right, so a line
              // break after a backslash still counts towards line_. For \x the text gets the
              // backslash here and the x on the next turn.
              --pos_;
          }
          continue;
        }
        token.text += d;
      }
      return token;
    }
    const std::size_t start = pos_;
    // A bare token also ends at a comment: a//b gives "a" and the rest of the line is skipped. At
    // least one character is always taken, since blanks, comments, braces and quotes were dealt
    // with above.
    while (pos_ < text_.size() && !ends_bare(text_[pos_]) && text_.substr(pos_, 2) != "//") {
      ++pos_;
    }
    token.text = std::string(text_.substr(start, pos_ - start));
    if (token.text == "#include" || token.text == "#base") token.kind = Token::Kind::kDirective;
    return token;
  }

  // Pairs up to the end of the block (depth > 0) or of the document (depth 0).
  Status pairs(VdfNode& parent, std::size_t depth) {
    // Each turn reads one key and its value. The closing brace of a block is consumed by the call
    // that reads that block, so the caller goes on with the next key.
    while (true) {
      auto key = next();
      if (!key) return std::move(key).take_error();
      switch (key->kind) {
        case Token::Kind::kEnd:
          if (depth > 0) return error("block not closed");
          return {};
        case Token::Kind::kClose:
          if (depth == 0) return error("unexpected '}'");
          return {};
        case Token::Kind::kOpen:
          return error("block without a key");
        case Token::Kind::kDirective: {
          auto file = next();
          if (!file) return std::move(file).take_error();
          if (file->kind != Token::Kind::kText) return error("directive without a file");
          // The directive and its file name are both consumed and no node is added.
          continue;
        }
        case Token::Kind::kText:
          break;
      }
      auto value = next();
      if (!value) return std::move(value).take_error();
      VdfNode node;
      node.key = std::move(key->text);
      if (value->kind == Token::Kind::kOpen) {
        // This bounds the recursion. With the default of 32, blocks may nest 32 deep and the next
        // one fails.
        if (depth + 1 > limits_.max_depth) return error("blocks nested too deep");
        node.block = true;
        NOXAR_TRY(pairs(node, depth + 1));
      } else if (value->kind == Token::Kind::kText || value->kind == Token::Kind::kDirective) {
        node.value = std::move(value->text);
      } else {
        return error("key \"" + node.key + "\" without a value");
      }
      // Repeated keys are all kept in file order, which is why the lookups speak of the first
      // match.
      parent.children.push_back(std::move(node));
    }
  }

  std::string_view text_;
  const VdfLimits& limits_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

const VdfNode* VdfNode::find(std::string_view child_key) const {
  for (const VdfNode& child : children) {
    if (text::ascii_iequals(child.key, child_key)) return &child;
  }
  return nullptr;
}

// A leaf with the wanted key is passed over. Only the first matching block of each level is
// entered, so a later block with the same key is not tried when the rest of the path is missing.
// An empty path gives this node.
const VdfNode* VdfNode::find_block(std::initializer_list<std::string_view> path) const {
  const VdfNode* node = this;
  for (std::string_view key : path) {
    const VdfNode* found = nullptr;
    for (const VdfNode& child : node->children) {
      if (child.block && text::ascii_iequals(child.key, key)) {
        found = &child;
        break;
      }
    }
    if (found == nullptr) return nullptr;
    node = found;
  }
  return node;
}

// The view refers to the child's own string, so the tree must stay alive and unchanged while it is
// used; copy it to keep it longer.
std::optional<std::string_view> VdfNode::text(std::string_view child_key) const {
  for (const VdfNode& child : children) {
    if (!child.block && text::ascii_iequals(child.key, child_key)) return child.value;
  }
  return std::nullopt;
}

Result<VdfNode> parse_vdf(std::string_view text, const VdfLimits& limits) {
  if (text.size() > limits.max_bytes) {
    return fail("larger than " + std::to_string(limits.max_bytes) + " bytes");
  }
  return Reader(text, limits).document();
}

Result<VdfNode> read_vdf_file(const std::filesystem::path& path, const VdfLimits& limits) {
  const ReadResult read = read_whole_file(path, {limits.max_bytes, true});
  if (!read.ok()) return fail("Read " + path.string() + ": " + read.error->description());
  auto parsed = parse_vdf(read.bytes, limits);
  if (!parsed) return fail("Read " + path.string() + ": " + parsed.error());
  return parsed;
}

}  // namespace noxar::platform::steam

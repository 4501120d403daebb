// The URL parser's state machine and serialiser. Input is UTF-8 and handled byte by byte: only
// ASCII bytes steer the states, and every byte above 0x7E is percent-encoded wherever it lands.

#include "common/url.hpp"

#include <cstdint>
#include <limits>

#include "common/text.hpp"
#include "common/url_internal.hpp"

namespace noxar::common {
namespace url_detail {
namespace {

// Lies outside 0 to 255, the range at() returns for real bytes, so a NUL in the input is not
// mistaken for the end.
constexpr int kEof = -1;

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Accepts the "C|" spelling as well. kPath rewrites it to "C:", the only form the normalized test
// takes.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// The letter must end the input or be followed by a delimiter: "C:/x" and "C|" pass, "C:x" does
// not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) {
  return s == "." || text::ascii_iequals(s, "%2e");
}

// Encoded dots count in either case, so "/a/%2E%2e/b" becomes "/b" just as "/a/../b" does.
bool is_double_dot(std::string_view s) {
  return s == ".." || text::ascii_iequals(s, ".%2e") || text::ascii_iequals(s, "%2e.") ||
         text::ascii_iequals(s, "%2e%2e");
}

}  // namespace

// Runs once over one input and writes straight into the given Url. A failed run leaves that Url
// partly filled, so the caller has to discard it. The input and the base are only borrowed and
// must outlive the run.
class Parser {
 public:
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  Parser(std::string_view input, Url& url, const Url* base, bool path_override)
      : input_(input), url_(url), base_(base), override_(path_override) {}

  // Each turn hands one byte to the current state and then moves on. A state that wants its
  // successor to see the same byte steps pointer_ back first. The end of input gets a turn of its
  // own as kEof, which is where the last host, port, segment or query is flushed.
  Status run() {
    // With a path override the scheme and host already in the Url stay as they are and still
    // decide whether it counts as special.
    State state = override_ ? State::kPathStart : State::kSchemeStart;
    std::string buffer;
    // These flags hold for the whole authority: once a password has begun, text after a later "@"
    // still goes to the password.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    auto& u = url_;

    for (pointer_ = 0;; ++pointer_) {
      const int c = at(pointer_);
      switch (state) {
        case State::kSchemeStart:
          if (is_alpha(c)) {
            buffer += text::ascii_lower(static_cast<char>(c));
            state = State::kScheme;
          } else {
            state = State::kNoScheme;
            --pointer_;
          }
          break;

        case State::kScheme:
          if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer += text::ascii_lower(static_cast<char>(c));
          } else if (c == ':') {
            u.scheme_ = std::move(buffer);
            buffer.clear();
            // Has to come before the two special branches, because "file" is a special scheme too.
            if (u.scheme_ == "file") {
              state = State::kFile;
            } else if (u.is_special() && base_ && base_->scheme_ == u.scheme_) {
              state = State::kSpecialRelativeOrAuthority;
            } else if (u.is_special()) {
              state = State::kSpecialAuthoritySlashes;
            } else if (at(pointer_ + 1) == '/') {
              state = State::kPathOrAuthority;
              // Skips the first slash, so kPathOrAuthority decides on the byte after it.
              ++pointer_;
            } else {
              // kOpaquePath appends through this optional, so it must hold a value before that
              // state runs.
              u.opaque_path_.emplace();
              state = State::kOpaquePath;
            }
          } else {
            buffer.clear();
            state = State::kNoScheme;
            // The text was no scheme, as in "a/b", so it is read again from the first byte; the
            // loop's increment turns -1 into 0.
            pointer_ = -1;
          }
          break;

        case State::kNoScheme:
          if (base_ == nullptr) return fail(kRelativeWithoutBase);
          // An opaque path has no segments to resolve against, so only a fragment can be applied
          // to it.
          if (base_->has_opaque_path() && c != '#') return fail(kRelativeWithOpaqueBase);
          if (base_->has_opaque_path()) {
            u.scheme_ = base_->scheme_;
            u.opaque_path_ = base_->opaque_path_;
            u.query_ = base_->query_;
            u.fragment_.emplace();
            state = State::kFragment;
          } else if (base_->scheme_ != "file") {
            state = State::kRelative;
            --pointer_;
          } else {
            state = State::kFile;
            --pointer_;
          }
          break;

        case State::kSpecialRelativeOrAuthority:
          if (c == '/' && at(pointer_ + 1) == '/') {
            // Two slashes name a new authority even though the scheme matches the base, so nothing
            // of the base is taken.
            state = State::kSpecialAuthorityIgnoreSlashes;
            ++pointer_;
          } else {
            state = State::kRelative;
            --pointer_;
          }
          break;

        case State::kPathOrAuthority:
          if (c == '/') {
            state = State::kAuthority;
          } else {
            state = State::kPath;
            --pointer_;
          }
          break;

        case State::kRelative:
          // Set before the test below, because is_special() looks at the scheme of the Url being
          // built.
          u.scheme_ = base_->scheme_;
          if (c == '/' || (u.is_special() && c == '\\')) {
            state = State::kRelativeSlash;
          } else {
            // If the input ends here, path and query stay as copied: an empty reference gives the
            // base without its fragment.
            copy_authority_from_base();
            u.path_ = base_->path_;
            u.query_ = base_->query_;
            if (c == '?') {
              u.query_.emplace();
              state = State::kQuery;
            } else if (c == '#') {
              u.fragment_.emplace();
              state = State::kFragment;
            } else if (c != kEof) {
              u.query_.reset();
              // Drops the base's last segment, so "c" against "/a/b?q" gives "/a/c".
              shorten_path();
              state = State::kPath;
              --pointer_;
            }
          }
          break;

        case State::kRelativeSlash:
          if (u.is_special() && (c == '/' || c == '\\')) {
            state = State::kSpecialAuthorityIgnoreSlashes;
          } else if (c == '/') {
            state = State::kAuthority;
          } else {
            // A single slash keeps the base's authority but not its path, which is still empty
            // here.
            copy_authority_from_base();
            state = State::kPath;
            --pointer_;
          }
          break;

        case State::kSpecialAuthoritySlashes:
          // Missing slashes are tolerated: without a base of the same scheme, "http:h" still reads
          // "h" as the host.
          state = State::kSpecialAuthorityIgnoreSlashes;
          if (c == '/' && at(pointer_ + 1) == '/') {
            ++pointer_;
          } else {
            --pointer_;
          }
          break;

        case State::kSpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = State::kAuthority;
            --pointer_;
          }
          break;

        case State::kAuthority:
          if (c == '@') {
            // The earlier "@" turned out to be part of the credentials, so it is put back in
            // encoded form: "a@b@h" gives the user name "a%40b" and the host "h".
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char b : buffer) {
              // Only the first colon separates name from password; later ones go through the
              // encoder into the password.
              if (b == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              percent_encode_byte(static_cast<unsigned char>(b), EncodeSet::kUserinfo,
                                  password_token_seen ? u.password_ : u.username_);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                     (u.is_special() && c == '\\')) {
            if (at_sign_seen && buffer.empty()) return fail(kEmptyHost);
            pointer_ -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::kHost;
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        case State::kHost:
          // Colons inside brackets belong to an IPv6 address and do not start a port.
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return fail(kEmptyHost);
            NOXAR_TRY(set_host(buffer, !u.is_special()));
            buffer.clear();
            state = State::kPort;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                     (u.is_special() && c == '\\')) {
            // Leaves the delimiter for kPathStart to interpret.
            --pointer_;
            if (u.is_special() && buffer.empty()) return fail(kEmptyHost);
            NOXAR_TRY(set_host(buffer, !u.is_special()));
            buffer.clear();
            state = State::kPathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += static_cast<char>(c);
          }
          break;

        case State::kPort:
          if (is_digit(c)) {
            buffer += static_cast<char>(c);
          } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                     (u.is_special() && c == '\\')) {
            if (!buffer.empty()) {
              std::uint32_t port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<std::uint32_t>(d - '0');
                // Tested after each digit, which keeps the value below 655360, so a long run of
                // digits cannot overflow.
                if (port > 65535) return fail(kInvalidPort);
              }
              auto known = default_port_for_scheme(u.scheme_);
              if (known && *known == port) {
                u.port_.reset();
              } else {
                u.port_ = static_cast<std::uint16_t>(port);
              }
              buffer.clear();
            }
            state = State::kPathStart;
            --pointer_;
          } else {
            return fail(kInvalidPort);
          }
          break;

        case State::kFile:
          // Needed when a relative reference arrives from kNoScheme, where no scheme has been
          // stored yet.
          u.scheme_ = "file";
          u.host_kind_ = Url::HostKind::kEmpty;
          u.host_.clear();
          if (c == '/' || c == '\\') {
            state = State::kFileSlash;
          } else if (base_ && base_->scheme_ == "file") {
            u.host_kind_ = base_->host_kind_;
            u.host_ = base_->host_;
            u.path_ = base_->path_;
            u.query_ = base_->query_;
            if (c == '?') {
              u.query_.emplace();
              state = State::kQuery;
            } else if (c == '#') {
              u.fragment_.emplace();
              state = State::kFragment;
            } else if (c != kEof) {
              u.query_.reset();
              // A reference with its own drive letter replaces the whole base path; otherwise only
              // the last segment goes.
              if (!starts_with_windows_drive_letter(remaining_from(pointer_))) {
                shorten_path();
              } else {
                u.path_.clear();
              }
              state = State::kPath;
              --pointer_;
            }
          } else {
            state = State::kPath;
            --pointer_;
          }
          break;

        case State::kFileSlash:
          if (c == '/' || c == '\\') {
            state = State::kFileHost;
          } else {
            if (base_ && base_->scheme_ == "file") {
              u.host_kind_ = base_->host_kind_;
              u.host_ = base_->host_;
              if (!starts_with_windows_drive_letter(remaining_from(pointer_)) &&
                  !base_->path_.empty() && is_normalized_windows_drive_letter(base_->path_[0])) {
                u.path_.push_back(base_->path_[0]);
              }
            }
            state = State::kPath;
            --pointer_;
          }
          break;

        case State::kFileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --pointer_;
            // The buffer is kept in this case, and kPath carries on with it as the first segment.
            if (is_windows_drive_letter(buffer)) {
              // "file://C:/x": the letter starts the path, not the host.
              state = State::kPath;
            } else if (buffer.empty()) {
              u.host_kind_ = Url::HostKind::kEmpty;
              u.host_.clear();
              state = State::kPathStart;
            } else {
              NOXAR_TRY(set_host(buffer, false));
              if (u.host_ == "localhost") {
                u.host_kind_ = Url::HostKind::kEmpty;
                u.host_.clear();
              }
              buffer.clear();
              state = State::kPathStart;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        case State::kPathStart:
          if (u.is_special()) {
            state = State::kPath;
            if (c != '/' && c != '\\') --pointer_;
          } else if (!override_ && c == '?') {
            u.query_.emplace();
            state = State::kQuery;
          } else if (!override_ && c == '#') {
            u.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            state = State::kPath;
            if (c != '/') --pointer_;
          } else if (override_ && !u.has_host()) {
            // Without a host, setting an empty path leaves one empty segment, so pathname() gives
            // "/" and not "".
            u.path_.emplace_back();
          }
          break;

        case State::kPath: {
          bool slash = c == '/' || (u.is_special() && c == '\\');
          // Under a path override "?" and "#" do not end the path; they are encoded into the
          // segment like other bytes.
          if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
            if (is_double_dot(buffer)) {
              shorten_path();
              // A final ".." keeps the trailing slash: "/a/b/.." drops "b", adds an empty segment
              // and gives "/a/".
              if (!slash) u.path_.emplace_back();
            } else if (is_single_dot(buffer) && !slash) {
              u.path_.emplace_back();
            } else if (!is_single_dot(buffer)) {
              // Only a first segment can be a drive. Storing it with a colon lets shorten_path()
              // recognise it later.
              if (u.scheme_ == "file" && u.path_.empty() && is_windows_drive_letter(buffer)) {
                buffer[1] = ':';
              }
              u.path_.push_back(std::move(buffer));
            }
            // Also gives the string a known state after the move above.
            buffer.clear();
            if (c == '?') {
              u.query_.emplace();
              state = State::kQuery;
            } else if (c == '#') {
              u.fragment_.emplace();
              state = State::kFragment;
            }
          } else {
            percent_encode_byte(static_cast<unsigned char>(c), EncodeSet::kPath, buffer);
          }
          break;
        }

        case State::kOpaquePath:
          if (c == '?') {
            u.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            u.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            // Spares far more characters than kPath does, as opaque text is not split or cleaned
            // of dots.
            percent_encode_byte(static_cast<unsigned char>(c), EncodeSet::kC0Control,
                                *u.opaque_path_);
          }
          break;

        case State::kQuery:
          if (c == '#' || c == kEof) {
            // The query is gathered raw and encoded in one go, with a set that depends on the
            // scheme.
            EncodeSet set = u.is_special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery;
            if (!u.query_) u.query_.emplace();
            *u.query_ += percent_encode(buffer, set);
            buffer.clear();
            if (c == '#') {
              u.fragment_.emplace();
              state = State::kFragment;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        case State::kFragment:
          if (c != kEof) {
            // Nothing ends a fragment but the end of input, so a further "#" is data. The states
            // leading here have already given fragment_ a value.
            percent_encode_byte(static_cast<unsigned char>(c), EncodeSet::kFragment, *u.fragment_);
          }
          break;
      }
      // Tested after the switch, so a state that stepped back at the end of input passes kEof on
      // to its successor. The signed cast keeps a pointer of -1 from comparing as a huge value.
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return {};
    }
  }

 private:
  // Covers positions on both sides of the input, so the lookups at pointer_ + 1 need no check of
  // their own.
  int at(std::ptrdiff_t i) const {
    if (i < 0 || static_cast<size_t>(i) >= input_.size()) return kEof;
    return static_cast<unsigned char>(input_[static_cast<size_t>(i)]);
  }

  std::string_view remaining_from(std::ptrdiff_t i) const {
    if (i < 0 || static_cast<size_t>(i) >= input_.size()) return {};
    return input_.substr(static_cast<size_t>(i));
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_kind_ = base_->host_kind_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  // The host fields change only once parsing has succeeded.
  Status set_host(std::string_view text, bool not_special) {
    auto host = parse_host(text, not_special);
    if (!host.ok()) return std::move(host).take_error();
    url_.host_kind_ = host->kind;
    url_.host_ = std::move(host->text);
    return {};
  }

  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  std::string_view input_;
  Url& url_;
  // May be null. kRelative and kRelativeSlash use it unchecked, since they are reached only after
  // kScheme or kNoScheme has found a base.
  const Url* base_;
  bool override_;
  // Signed, because stepping back from the first byte makes it -1 until the loop's increment.
  std::ptrdiff_t pointer_ = 0;
};

}  // namespace url_detail

namespace {

std::string remove_tabs_and_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port_for_scheme(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const {
  return is_special_scheme(scheme_);
}

// Gives the port to connect to, or nothing when the scheme has no default and none was written.
std::optional<std::uint16_t> Url::port_or_known_default() const {
  return port_ ? port_ : default_port_for_scheme(scheme_);
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return fail(url_detail::kTooLong);
  }
  // Leading and trailing C0 controls and spaces are dropped, tabs and newlines anywhere.
  size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  // Repair comes last, so the parser receives well-formed UTF-8 whatever bytes the caller passed.
  std::string cleaned =
      text::lossy_utf8(remove_tabs_and_newlines(input.substr(begin, end - begin)));

  Url url;
  Status status = url_detail::Parser(cleaned, url, base, false).run();
  if (!status.ok()) return std::move(status).take_error();
  return url;
}

void Url::set_pathname(std::string_view input) {
  if (has_opaque_path()) return;
  // The parser appends segments to path_, so old ones would otherwise stay in front.
  path_.clear();
  std::string cleaned = text::lossy_utf8(remove_tabs_and_newlines(input));
  // Cannot fail: with the path states only, nothing is refused.
  (void)url_detail::Parser(cleaned, *this, nullptr, true).run();
}

// Each segment brings its own leading slash: no segments give "", while "a" and an empty one give
// "/a/".
std::string Url::pathname() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (has_host()) {
    out += "//";
    // A password without a user name still needs the separators, giving ":secret@" before the
    // host.
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += host_;
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "web+x:/.//p" from reading back as a host.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

}  // namespace noxar::common

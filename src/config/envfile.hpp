// Environment files of the dotenv kind (.env.local), edited without losing anything
// the editor does not manage: comments, blank lines, other keys and lines it cannot
// read stay where they were, as they were.
//
// Reading: CRLF pairs become LF; each line is trimmed; empty lines, lines starting with
// "#" and lines without "=" carry no value; otherwise the text before the first "="
// (trimmed) is the key and the rest (trimmed) the value, taken as it stands (no
// unquoting, no "export" prefix). A key on several lines: the last one counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace tb::config {

class EnvFile {
 public:
  // The file's text; a missing file is the empty text.
  static EnvFile parse(std::string_view text);

  // The value of `key` (its last line), or nothing when no line sets it.
  std::optional<std::string> get(std::string_view key) const;
  // Keys in the order of their first line.
  std::vector<std::string> keys() const;
  // Sets `key`: its last line becomes "KEY=VALUE" when the value differs; a key that
  // no line sets is appended at the end, with "# " + `comment` directly above it when
  // the comment is not empty and is not already the line above. A value holding a line
  // break, a carriage return, a NUL or another control character would write a line
  // of its own, so it is refused, naming the key, and nothing changes.
  [[nodiscard]] Status set(std::string_view key, std::string_view value, std::string_view comment = {});

  // The text to write back: every line as read (LF endings), edits in place, appended
  // keys at the end. Without edits, the text that was parsed, byte for byte.
  std::string render() const;
  bool changed() const { return changed_; }

 private:
  struct Line {
    std::string text;  // as read, without its ending
    std::string key;   // empty when the line sets nothing
    std::string value;
  };
  static Line readLine(std::string text);
  const Line* last(std::string_view key) const;

  std::string original_;
  std::vector<Line> lines_;
  bool finalNewline_ = true;  // the last line ended with a line feed (or there is none)
  bool changed_ = false;
};

// The file at `path`; a missing file reads as empty. Other failures: "read PATH: ...".
Result<EnvFile> readEnvFile(const std::string& path);

}  // namespace tb::config

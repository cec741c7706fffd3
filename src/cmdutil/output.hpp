// How commands print their results: human text by default, one compact JSON document
// with --json; and the small text helpers the reports share.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/stream_ref.hpp"
#include "cli/command.hpp"

namespace tb {

// The value of the boolean flag `json` as `cmd` sees it (the global --json); false
// when the command has no such flag.
bool jsonFlag(const cli::Command& cmd);

// Writes the compact JSON of `value` and "\n" when `asJSON`, else `human` as it is
// (human formats carry their own newlines). Fails only when the writer does.
Status emit(std::ostream& w, bool asJSON, std::string_view human, const json::Value& value);
// The same as one write through `w`, which needs no stream when the entry's handle has
// not built one yet.
Status emit(const OutRef& w, bool asJSON, std::string_view human, const json::Value& value);
// The same with a value built only when JSON is asked for; when building it fails,
// the human text is written instead.
Status emit(std::ostream& w, bool asJSON, std::string_view human,
            const std::function<Result<json::Value>()>& encode);

// A raw JSON body from the API, re-indented by two spaces per level, then "\n".
// Nothing for a body of only white space; a body that is not JSON is written as it
// is, then "\n".
Status writeJSON(std::ostream& w, std::string_view body);

// Nothing when `asJSON` is false; else the usage error that `theme dev` gives for --json.
Status refuseJSON(bool asJSON);

// `text` when n is at least its length in bytes, else its first n bytes and "...".
std::string truncate(std::string_view text, size_t n);
// The first line of `text` trimmed of surrounding white space, cut to 120 bytes
// and "..." when longer.
std::string firstLine(std::string_view text);
// The text, or empty when absent.
std::string deref(const std::optional<std::string>& text);

}  // namespace tb

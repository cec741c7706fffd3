// The MCP configuration files of coding agents (Claude Code's .mcp.json, Cursor's
// .cursor/mcp.json): a JSON object whose `mcpServers` maps server names to entries.
// Install adds or replaces one entry and leaves every other value as it was written
// (numbers keep their exact text; members are re-ordered by name and re-indented).
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace tb::agentconfig {

// Prefix of the temporary file a save writes before renaming it over the target.
inline constexpr const char* TempPrefix = ".tamborel-mcp-";

// Makes `name` the entry {"type": "http", "url": url}. True when the file was
// written; false when the entry already had that url and type "http". A file that
// is not a JSON object is never overwritten.
// Messages name `path` as given; a relative path is opened against `dir` when that
// is not empty (here and below).
Result<bool> Install(const std::string& path, std::string_view name, std::string_view url, std::string_view dir = {});

// True when the file loads and its `mcpServers` object has a member `name`.
bool Installed(const std::string& path, std::string_view name, std::string_view dir = {});

// The file's top-level object: a missing or empty file (or the literal null) is an
// empty object. Errors: "could not read %s: %w", "%s is not valid json, so it was
// left alone; fix it and run this again"; text that is not UTF-8, a lone surrogate
// escape and nesting deeper than 64 levels are refused the same way, naming the byte.
Result<json::Value> load(const std::string& path, std::string_view dir = {});

// Writes `doc` atomically: the directory (0750), two-space indented JSON with the
// members of every object in ascending order of name and a final line feed, through
// a temporary file beside the target given 0600 and renamed over it. A symbolic link
// at the file, or at a folder between `dir` and a relative path, is refused.
Status save(const std::string& path, json::Value doc, std::string_view dir = {});

// The text `save` writes for `doc`.
std::string render(json::Value doc);

}  // namespace tb::agentconfig

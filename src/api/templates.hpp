// The storefront theme as the API exchanges it: named markup templates, the online
// store document that the dashboard's visual builder edits, and that document's
// published revisions. Versions (`UpdatedAt`) go back to the server as write
// preconditions; a write whose precondition no longer holds fails with ErrConflict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "base/cancel.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace tb::api {

// A zero Time means "no version"; so does the text 0001-01-01T00:00:00Z, which is how
// a missing version is written on the wire and in the theme's state file.
inline constexpr std::string_view kNoVersionText = "0001-01-01T00:00:00Z";

// A record's time as people and scripts read it: in UTC, and a missing time (the zero
// Time) as the first instant of year 1, 0001-01-01T00:00:00Z, which is how the
// platform writes "no time", rather than as the Unix epoch.
inline Time shownTime(const Time& t) {
  constexpr int64_t kYearOne = -62135596800;  // 0001-01-01T00:00:00Z
  return t.isZero() ? Time{kYearOne, 0, 0} : t.utc();
}

struct Template {
  std::string Name;             // also the file name stem in a theme directory
  std::string DraftMarkup;      // what the local template files hold
  std::string PublishedMarkup;  // what shoppers see
  bool Published = false;
  bool Chrome = false;
  Time UpdatedAt;  // version of the draft; zero when absent
};

struct OnlineStore {
  std::string Draft;  // the builder document as raw JSON text, byte for byte; empty when absent
  int64_t SchemaVersion = 0;
  Time UpdatedAt;  // version of the draft, with the offset the server wrote it in
};

// A published state of the builder document.
struct Revision {
  std::string ID;
  Time CreatedAt;
  int64_t SchemaVersion = 0;
  std::string Config;  // the document as raw JSON text; empty when not sent
};

// A version for a precondition: UTC, RFC 3339 with up to nine fractional digits,
// trailing zeros dropped; kNoVersionText for a zero time.
std::string versionText(const Time& t);
// Reads an RFC 3339 version; kNoVersionText (the same instant in any offset) reads as zero.
Result<Time> parseVersion(std::string_view text);

// Decoding as the API sends the records (see api/decode.hpp). The raw documents come
// from raw(), so the value must have been parsed with keepRaw, as the Client does.
bool fromJSON(const json::Value& v, Template& out);
bool fromJSON(const json::Value& v, OnlineStore& out);
bool fromJSON(const json::Value& v, Revision& out);

// The records as the API sends them, keys in declaration order (for fakes and tests);
// times keep their offset, a zero time is kNoVersionText. A document that is not
// valid JSON is written as null.
json::Value toJSON(const Template& t);
json::Value toJSON(const OnlineStore& s);

// Endpoints. Names and ids are sent as one escaped path segment; "", "." and ".."
// cannot be one and are refused before anything is sent.
Result<std::vector<Template>> ListTemplates(Client& c, const CancelContext& ctx);
Result<Template> GetTemplate(Client& c, const CancelContext& ctx, std::string_view name);
// Saves the draft markup; `version` is the draft this edit is based on, none for a
// template that is new here.
Result<Template> SaveTemplate(Client& c, const CancelContext& ctx, std::string_view name,
                              std::string_view markup, std::optional<Time> version);
Result<Template> PublishTemplate(Client& c, const CancelContext& ctx, std::string_view name,
                                 const Time& version);
Result<OnlineStore> GetOnlineStore(Client& c, const CancelContext& ctx);
// Saves `store.Draft` as the draft, with `store.UpdatedAt` as its precondition (also
// when zero). A draft that is not valid JSON fails before anything is sent.
Result<OnlineStore> SaveDraft(Client& c, const CancelContext& ctx, const OnlineStore& store);
Result<OnlineStore> PublishOnlineStore(Client& c, const CancelContext& ctx, const Time& version);
Result<std::vector<Revision>> ListRevisions(Client& c, const CancelContext& ctx);
Result<Revision> GetRevision(Client& c, const CancelContext& ctx, std::string_view id);
// Copies a revision into the draft; returns the new draft.
Result<OnlineStore> RestoreRevision(Client& c, const CancelContext& ctx, std::string_view id,
                                    const Time& version);

}  // namespace tb::api

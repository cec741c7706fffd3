// The language server: reads one framed JSON-RPC message at a time, handles it to
// completion through a flat method table, and answers each request that carries an
// id exactly once. It keeps the full text of every open document, diagnoses it on
// every open and change, and completes and explains binding paths (features.cpp).
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "lsp/framing.hpp"
#include "themelint/schema.hpp"

namespace tb::lsp {

using themelint::Schema;

// A zero-based place in a document; the character counts UTF-16 code units.
struct Position {
  int64_t line = 0;
  int64_t character = 0;
  friend bool operator==(const Position&, const Position&) = default;
};
struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range&, const Range&) = default;
};

// The params of every handled method; members a method does not carry stay empty.
struct textDocumentParams {
  std::string uri;   // textDocument.uri
  std::string text;  // textDocument.text
  std::vector<std::string> contentChanges;  // the text of each entry
  Position position;
};
// Fails when the params are absent or do not have this shape.
std::optional<textDocumentParams> decodeParams(const json::Value* params);

struct CompletionItem {
  std::string Label;
  int Kind = 0;  // 3 function, 7 class, 10 property
  std::string Detail;
  std::string Doc;
  std::string InsertText;
  std::string SortText;
};
json::Value toJSON(const CompletionItem& item);

class Server {
 public:
  // `schema` may be null: no contract, so no completion or hover. It must outlive
  // the server.
  Server(std::istream& in, std::ostream& out, const Schema* schema);
  Server(ByteSource& in, std::ostream& out, const Schema* schema);

  // Handles messages until the input ends between messages (no error) or a framing
  // error, which ends the server and is returned.
  Status Run();

  // The stored text of a document, empty when it is not open. Shared, not copied:
  // a later change stores a new text and leaves this one as it is.
  std::shared_ptr<const std::string> doc(std::string_view uri) const;
  void setDoc(std::string_view uri, std::string text);

  // Features (features.cpp).
  void publish(std::string_view uri);
  std::vector<CompletionItem> complete(const json::Value* params) const;
  std::optional<std::string> hover(const json::Value* params) const;  // the markdown text

 private:
  void dispatch(std::string_view method, const json::Value* id, const json::Value* params);
  void write(const json::Value& message);
  void reply(const json::Value* id, json::Value result);
  void notify(std::string_view method, json::Value params);

  void didOpen(const json::Value* params);
  void didChange(const json::Value* params);
  void didClose(const json::Value* params);

  std::unique_ptr<StreamSource> stream_;  // when reading a std::istream
  BufferedReader in_;
  std::ostream& out_;
  const Schema* schema_;
  mutable std::mutex mu_;  // guards docs_
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> docs_;
  std::mutex writeMu_;  // keeps each written message whole
};

// The initialize result.
json::Value capabilities();

// The template kind of a document: its URI's base name without the extension.
std::string KindFor(std::string_view uri);
// The whole line `line` (1-based; 0 past the lines) in UTF-16 units.
Range lineRange(const std::vector<std::string_view>& lines, int64_t line);
// The byte offset in `line` of a UTF-16 character offset.
size_t utf16OffsetToByte(std::string_view line, int64_t character);
// What has been typed inside an open binding value before the cursor.
std::optional<std::string> prefixAt(std::string_view text, Position pos);
// The binding path whose value holds the cursor, cut at "|" and trimmed.
std::optional<std::string> pathUnderCursor(std::string_view line, int64_t character);

}  // namespace tb::lsp

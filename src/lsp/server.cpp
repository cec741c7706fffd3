#include "lsp/server.hpp"

#include <utility>

#include "api/decode.hpp"
#include "base/format.hpp"

namespace tb::lsp {

namespace {

constexpr int64_t kParseError = -32700;
constexpr int64_t kMethodNotFound = -32601;

// The last member whose name equals `key` ignoring ASCII case, as a record decoder
// matches field names; null when there is none.
const json::Value* member(const json::Value& obj, std::string_view key) {
  const json::Value* found = nullptr;
  for (const auto& [name, value] : obj.members())
    if (equalFoldASCII(name, key)) found = &value;
  return found;
}

json::Value* member(json::Value& obj, std::string_view key) {
  return const_cast<json::Value*>(member(std::as_const(obj), key));
}

// A message read: the method, and the id and params when present (a null id is an
// id, echoed as null).
struct Request {
  std::string method;
  std::optional<json::Value> id;
  std::optional<json::Value> params;
};

std::optional<Request> decodeRequest(std::string_view body) {
  auto v = json::parse(body, {.keepRaw = true});
  if (!v || !(v->isObject() || v->isNull())) return std::nullopt;
  Request r;
  std::string jsonrpc;
  if (!json::readField(*v, "jsonrpc", jsonrpc) || !json::readField(*v, "method", r.method)) return std::nullopt;
  if (const json::Value* id = member(*v, "id")) r.id = *id;
  // Moved, not copied: a document's whole text may be in there.
  if (json::Value* params = member(*v, "params")) r.params = std::move(*params);
  return r;
}

json::Value response(const json::Value* id) {
  json::Value r = json::Value::object();
  r.set("jsonrpc", "2.0");
  if (id) r.set("id", *id);
  return r;
}

}  // namespace

std::optional<textDocumentParams> decodeParams(const json::Value* params) {
  if (params == nullptr) return std::nullopt;
  if (!params->isObject() && !params->isNull()) return std::nullopt;
  textDocumentParams p;
  if (const json::Value* doc = member(*params, "textDocument")) {
    if (!doc->isObject() && !doc->isNull()) return std::nullopt;
    if (!json::readField(*doc, "uri", p.uri) || !json::readField(*doc, "text", p.text)) return std::nullopt;
  }
  if (const json::Value* changes = member(*params, "contentChanges")) {
    if (!changes->isArray() && !changes->isNull()) return std::nullopt;
    for (const json::Value& change : changes->items()) {
      if (!change.isObject() && !change.isNull()) return std::nullopt;
      std::string text;
      if (!json::readField(change, "text", text)) return std::nullopt;
      p.contentChanges.push_back(std::move(text));
    }
  }
  if (const json::Value* pos = member(*params, "position")) {
    if (!pos->isObject() && !pos->isNull()) return std::nullopt;
    if (!json::readField(*pos, "line", p.position.line) || !json::readField(*pos, "character", p.position.character))
      return std::nullopt;
  }
  return p;
}

json::Value capabilities() {
  json::Value triggers = json::Value::array();
  for (const char* c : {".", "\"", "="}) triggers.push(c);
  json::Value completion = json::Value::object();
  completion.set("triggerCharacters", std::move(triggers));
  json::Value caps = json::Value::object();
  caps.set("completionProvider", std::move(completion));
  caps.set("hoverProvider", true);
  caps.set("textDocumentSync", 1);
  json::Value info = json::Value::object();
  info.set("name", "tamborel");
  info.set("version", "1");
  json::Value result = json::Value::object();
  result.set("capabilities", std::move(caps));
  result.set("serverInfo", std::move(info));
  return result;
}

Server::Server(std::istream& in, std::ostream& out, const Schema* schema)
    : stream_(std::make_unique<StreamSource>(in)), in_(*stream_), out_(out), schema_(schema) {}

Server::Server(ByteSource& in, std::ostream& out, const Schema* schema)
    : in_(in), out_(out), schema_(schema) {}

std::shared_ptr<const std::string> Server::doc(std::string_view uri) const {
  static const auto none = std::make_shared<const std::string>();
  std::lock_guard lock(mu_);
  auto it = docs_.find(uri);
  return it == docs_.end() ? none : it->second;
}

void Server::setDoc(std::string_view uri, std::string text) {
  auto stored = std::make_shared<const std::string>(std::move(text));
  std::lock_guard lock(mu_);
  docs_.insert_or_assign(std::string(uri), std::move(stored));
}

void Server::write(const json::Value& message) {
  std::lock_guard lock(writeMu_);
  (void)WriteMessage(out_, message);  // a client that went away is not our error
}

void Server::reply(const json::Value* id, json::Value result) {
  if (id == nullptr) return;
  json::Value r = response(id);
  r.set("result", std::move(result));
  write(r);
}

void Server::notify(std::string_view method, json::Value params) {
  json::Value n = json::Value::object();
  n.set("jsonrpc", "2.0");
  n.set("method", method);
  n.set("params", std::move(params));
  write(n);
}

Status Server::Run() {
  for (;;) {
    auto body = ReadMessage(in_);
    if (!body) {
      if (body.error().is(ErrEOF)) return {};  // the input ended between messages or in a header
      return fail(body.error());
    }
    auto req = decodeRequest(*body);
    if (!req) {
      json::Value r = response(nullptr);
      json::Value err = json::Value::object();
      err.set("code", kParseError);
      err.set("message", "malformed json");
      r.set("error", std::move(err));
      write(r);
      continue;
    }
    dispatch(req->method, req->id ? &*req->id : nullptr, req->params ? &*req->params : nullptr);
  }
}

void Server::dispatch(std::string_view method, const json::Value* id, const json::Value* params) {
  using Handler = void (*)(Server&, const json::Value* id, const json::Value* params);
  struct Route {
    std::string_view method;
    Handler handle;
  };
  static constexpr auto ignore = [](Server&, const json::Value*, const json::Value*) {};
  static const Route routes[] = {
      {"initialize", [](Server& s, const json::Value* id, const json::Value*) { s.reply(id, capabilities()); }},
      {"initialized", ignore},
      {"shutdown",
       [](Server& s, const json::Value* id, const json::Value*) {
         if (id) s.write(response(id));
       }},
      {"exit", ignore},  // the end of the input is what stops the server
      {"$/setTrace", ignore},
      {"workspace/didChangeConfiguration", ignore},
      {"textDocument/didOpen", [](Server& s, const json::Value*, const json::Value* p) { s.didOpen(p); }},
      {"textDocument/didChange", [](Server& s, const json::Value*, const json::Value* p) { s.didChange(p); }},
      {"textDocument/didClose", [](Server& s, const json::Value*, const json::Value* p) { s.didClose(p); }},
      {"textDocument/completion",
       [](Server& s, const json::Value* id, const json::Value* p) {
         if (!id) return;
         auto items = s.complete(p);
         json::Value result;  // null when there is nothing to offer
         for (const CompletionItem& item : items) result.push(toJSON(item));
         s.reply(id, std::move(result));
       }},
      {"textDocument/hover",
       [](Server& s, const json::Value* id, const json::Value* p) {
         if (!id) return;
         json::Value result;
         if (auto text = s.hover(p)) {
           json::Value contents = json::Value::object();
           contents.set("kind", "markdown");
           contents.set("value", std::move(*text));
           result.set("contents", std::move(contents));
         }
         s.reply(id, std::move(result));
       }},
  };
  for (const Route& r : routes) {
    if (r.method == method) {
      r.handle(*this, id, params);
      return;
    }
  }
  if (id == nullptr) return;
  json::Value r = response(id);
  json::Value err = json::Value::object();
  err.set("code", kMethodNotFound);
  err.set("message", sprintf("unsupported method %s", method));
  r.set("error", std::move(err));
  write(r);
}

void Server::didOpen(const json::Value* params) {
  auto p = decodeParams(params);
  if (!p) return;
  setDoc(p->uri, std::move(p->text));
  publish(p->uri);
}

void Server::didChange(const json::Value* params) {
  auto p = decodeParams(params);
  if (!p || p->contentChanges.empty()) return;
  setDoc(p->uri, std::move(p->contentChanges.back()));
  publish(p->uri);
}

void Server::didClose(const json::Value* params) {
  auto p = decodeParams(params);
  if (!p) return;
  {
    std::lock_guard lock(mu_);
    auto it = docs_.find(p->uri);
    if (it != docs_.end()) docs_.erase(it);
  }
  json::Value out = json::Value::object();
  out.set("diagnostics", json::Value::array());
  out.set("uri", p->uri);
  notify("textDocument/publishDiagnostics", std::move(out));
}

}  // namespace tb::lsp

#include "openapi/openapi.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "base/json.hpp"
#include "yaml/yaml.hpp"

namespace tb::openapi {
namespace {

using json::Value;

// Where a value stands in the document, spelled out only for an error message.
struct Where {
  const Where* parent;
  std::string_view key;
  std::string text() const {
    std::string out = parent ? parent->text() : std::string();
    if (!key.empty()) {
      if (!out.empty()) out += '.';
      out += key;
    }
    return out;
  }
};

Error shapeError(const Where& w, std::string_view what) {
  std::string at = w.text();
  return Error(at.empty() ? std::string(what) : at + ": " + std::string(what));
}

const char* kindOf(const Value& v) {
  switch (v.type()) {
    case json::Type::Null: return "null";
    case json::Type::Bool: return "a boolean";
    case json::Type::Number: return "a number";
    case json::Type::String: return "a string";
    case json::Type::Array: return "a list";
    case json::Type::Object: return "a mapping";
  }
  return "a value";
}

// A scalar read as text, as a YAML library fills a string field: null leaves it
// empty; a list or mapping does not fit.
Status readText(const Value& v, const Where& w, std::string& out) {
  switch (v.type()) {
    case json::Type::Null: return {};
    case json::Type::String:
    case json::Type::Number: out = v.text(); return {};
    case json::Type::Bool: out = v.asBool() ? "true" : "false"; return {};
    default: return fail(shapeError(w, std::string("expected text, found ") + kindOf(v)));
  }
}

Status readBool(const Value& v, const Where& w, bool& out) {
  if (v.isNull()) return {};
  if (!v.isBool()) return fail(shapeError(w, std::string("expected true or false, found ") + kindOf(v)));
  out = v.asBool();
  return {};
}

Status readTexts(const Value& v, const Where& w, std::vector<std::string>& out) {
  if (v.isNull()) return {};
  if (!v.isArray()) return fail(shapeError(w, std::string("expected a list, found ") + kindOf(v)));
  out.resize(v.items().size());
  for (size_t i = 0; i < out.size(); i++) {
    const std::string index = std::to_string(i);
    if (Status st = readText(v.items()[i], Where{&w, index}, out[i]); !st) return st;
  }
  return {};
}

Status expectMapping(const Value& v, const Where& w) {
  if (v.isObject() || v.isNull()) return {};
  return fail(shapeError(w, std::string("expected a mapping, found ") + kindOf(v)));
}

// The members of a mapping as (key, value) sorted by key, a repeated key keeping its
// last value (JSON input may repeat keys).
std::vector<json::Member*> sortedMembers(Value& v) {
  std::vector<json::Member*> out;
  out.reserve(v.members().size());
  for (auto& m : v.members()) out.push_back(&m);
  std::stable_sort(out.begin(), out.end(), [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
  std::vector<json::Member*> unique;
  unique.reserve(out.size());
  for (json::Member* m : out) {
    if (!unique.empty() && unique.back()->first == m->first) unique.back() = m;
    else unique.push_back(m);
  }
  return unique;
}

// A key of an extension ("x-..."), which the paths and the responses may hold beside
// their entries.
bool extension(std::string_view key) { return key.starts_with("x-"); }

Status readSchema(Value& v, const Where& w, Schema& out);

Status readSchemaList(Value& v, const Where& w, std::vector<Schema>& out) {
  if (v.isNull()) return {};
  if (!v.isArray()) return fail(shapeError(w, std::string("expected a list of schemas, found ") + kindOf(v)));
  out.resize(v.items().size());
  for (size_t i = 0; i < out.size(); i++) {
    const std::string index = std::to_string(i);
    if (Status st = readSchema(v.items()[i], Where{&w, index}, out[i]); !st) return st;
  }
  return {};
}

// Each schema's part of the tree is let go once read, so that the model's memory is
// mostly the tree's, used again.
Status readSchemaMap(Value& v, const Where& w, std::vector<NamedSchema>& out) {
  if (Status st = expectMapping(v, w); !st) return st;
  const auto members = sortedMembers(v);
  out.resize(members.size());
  for (size_t i = 0; i < members.size(); i++) {
    out[i].Position = static_cast<size_t>(members[i] - v.members().data());
    out[i].first = std::move(members[i]->first);
    if (Status st = readSchema(members[i]->second, Where{&w, out[i].first}, out[i].second); !st) return st;
    members[i]->second = Value();
  }
  return {};
}

Status readType(const Value& v, TypeName& out) {
  if (v.isNull()) return {};
  if (v.isArray()) {
    for (const Value& item : v.items()) {
      if (item.isArray() || item.isObject()) return fail("a schema type must be a string or a list of strings");
      std::string name;
      if (item.isBool()) name = item.asBool() ? "true" : "false";
      else name = item.text();
      out.Names.push_back(std::move(name));
    }
    return {};
  }
  if (v.isObject()) return fail("a schema type must be a string or a list of strings");
  out.Names.push_back(v.isBool() ? (v.asBool() ? "true" : "false") : v.text());
  return {};
}

Status readSchema(Value& v, const Where& w, Schema& out) {
  if (v.isNull()) return {};
  if (v.isBool()) {
    out.Boolean = v.asBool();
    return {};
  }
  if (!v.isObject()) return fail(shapeError(w, std::string("a schema must be a mapping, found ") + kindOf(v)));
  for (auto& [key, m] : v.members()) {
    const Where at{&w, key};
    Status st;
    if (key == "type") {
      out.Type.Names.clear();
      st = readType(m, out.Type);
    } else if (key == "format") {
      st = readText(m, at, out.Format);
    } else if (key == "description") {
      st = readText(m, at, out.Description);
    } else if (key == "$ref") {
      st = readText(m, at, out.Ref);
    } else if (key == "items") {
      out.Items = std::make_unique<Schema>();
      st = readSchema(m, at, *out.Items);
      if (m.isNull()) out.Items.reset();
    } else if (key == "properties") {
      st = readSchemaMap(m, at, out.Properties);
    } else if (key == "required") {
      // In a schema, the names of required properties (a boolean here belongs to
      // some other dialect and is ignored).
      if (!m.isBool()) st = readTexts(m, at, out.Required);
    } else if (key == "enum") {
      st = readTexts(m, at, out.Enum);
    } else if (key == "nullable") {
      st = readBool(m, at, out.Nullable);
    } else if (key == "allOf") {
      st = readSchemaList(m, at, out.AllOf);
    } else if (key == "oneOf") {
      st = readSchemaList(m, at, out.OneOf);
    } else if (key == "additionalProperties") {
      AdditionalProps ap;
      if (m.isBool()) {
        ap.Allowed = m.asBool();
      } else {
        ap.Allowed = true;
        ap.schema = std::make_unique<Schema>();
        st = readSchema(m, at, *ap.schema);
      }
      out.AdditionalProperties = std::move(ap);
    }
    if (!st) return st;
  }
  return {};
}

Status readContent(Value& v, const Where& w, ContentMap& out) {
  if (Status st = expectMapping(v, w); !st) return st;
  for (json::Member* m : sortedMembers(v)) {
    const Where at{&w, m->first};
    if (Status st = expectMapping(m->second, at); !st) return st;
    Content c;
    if (Value* s = m->second.find("schema"); s && !s->isNull()) {
      c.schema.emplace();
      if (Status st = readSchema(*s, Where{&at, "schema"}, *c.schema); !st) return st;
    }
    out.emplace_back(m->first, std::move(c));
  }
  return {};
}

Status readOperation(Value& v, const Where& w, Operation& op) {
  if (Status st = expectMapping(v, w); !st) return st;
  for (auto& [key, m] : v.members()) {
    const Where at{&w, key};
    Status st;
    if (key == "operationId") {
      st = readText(m, at, op.OperationID);
    } else if (key == "summary") {
      st = readText(m, at, op.Summary);
    } else if (key == "description") {
      st = readText(m, at, op.Description);
    } else if (key == "x-required-scopes") {
      st = readTexts(m, at, op.Scopes);
    } else if (key == "parameters") {
      if (!m.isNull() && !m.isArray()) return fail(shapeError(at, std::string("expected a list, found ") + kindOf(m)));
      op.Parameters.clear();
      for (size_t i = 0; i < m.items().size() && st; i++) {
        const std::string index = std::to_string(i);
        const Where pw{&at, index};
        Value& p = m.items()[i];
        if (st = expectMapping(p, pw); !st) break;
        Parameter param;
        for (auto& [pk, pv] : p.members()) {
          const Where pat{&pw, pk};
          if (pk == "name") st = readText(pv, pat, param.Name);
          else if (pk == "in") st = readText(pv, pat, param.In);
          else if (pk == "required") st = readBool(pv, pat, param.Required);
          else if (pk == "description") st = readText(pv, pat, param.Description);
          else if (pk == "schema" && !pv.isNull()) st = readSchema(pv, pat, param.schema.emplace());
          if (!st) break;
        }
        op.Parameters.push_back(std::move(param));
      }
    } else if (key == "requestBody") {
      if (m.isNull()) continue;
      if (st = expectMapping(m, at); !st) return st;
      Body body;
      if (const Value* r = m.find("required")) st = readBool(*r, Where{&at, "required"}, body.Required);
      if (Value* c = m.find("content"); c && st) st = readContent(*c, Where{&at, "content"}, body.content);
      op.RequestBody = std::move(body);
    } else if (key == "responses") {
      if (st = expectMapping(m, at); !st) return st;
      op.Responses.clear();
      for (json::Member* r : sortedMembers(m)) {
        if (extension(r->first)) continue;
        const Where rw{&at, r->first};
        if (st = expectMapping(r->second, rw); !st) break;
        Response resp;
        if (const Value* d = r->second.find("description")) st = readText(*d, Where{&rw, "description"}, resp.Description);
        if (Value* c = r->second.find("content"); c && st) st = readContent(*c, Where{&rw, "content"}, resp.content);
        if (!st) break;
        op.Responses.emplace_back(r->first, std::move(resp));
      }
    }
    if (!st) return st;
  }
  return {};
}

Status readDocument(Value& root, Document& doc) {
  const Where top{nullptr, ""};
  if (root.isNull()) return {};
  if (!root.isObject()) return fail(shapeError(top, std::string("the document must be a mapping, found ") + kindOf(root)));
  if (const Value* info = root.find("info")) {
    const Where at{&top, "info"};
    if (Status st = expectMapping(*info, at); !st) return st;
    if (const Value* t = info->find("title"))
      if (Status st = readText(*t, Where{&at, "title"}, doc.info.Title); !st) return st;
    if (const Value* v = info->find("version"))
      if (Status st = readText(*v, Where{&at, "version"}, doc.info.Version); !st) return st;
  }
  if (Value* paths = root.find("paths")) {
    const Where at{&top, "paths"};
    if (Status st = expectMapping(*paths, at); !st) return st;
    for (json::Member* p : sortedMembers(*paths)) {
      if (extension(p->first)) continue;
      const Where pw{&at, p->first};
      if (Status st = expectMapping(p->second, pw); !st) return st;
      PathItem item;
      for (size_t i = 0; i < kMethods.size(); i++) {
        Value* o = p->second.find(kMethods[i]);
        if (!o || o->isNull()) continue;
        if (Status st = readOperation(*o, Where{&pw, kMethods[i]}, item.ops[i].emplace()); !st) return st;
      }
      doc.Paths.emplace_back(std::move(p->first), std::move(item));
      p->second = Value();
    }
  }
  if (Value* comps = root.find("components")) {
    const Where at{&top, "components"};
    if (Status st = expectMapping(*comps, at); !st) return st;
    if (Value* schemas = comps->find("schemas"))
      if (Status st = readSchemaMap(*schemas, Where{&at, "schemas"}, doc.Schemas); !st) return st;
  }
  return {};
}

const Schema* jsonSchemaOf(const ContentMap& content) {
  for (const auto& [type, c] : content)
    if (type == "application/json") return c.schema ? &*c.schema : nullptr;
  return nullptr;
}

// What readDocument reads of the tree, as states of a yaml::Selection: the YAML reader
// then builds these parts alone, and leaves out the rest (examples, extensions, and
// every other key that no generator looks at).
enum Part : int {
  kRoot,
  kInfo,
  kPaths,
  kPathItem,
  kOperation,
  kParameters,
  kParameter,
  kBody,
  kContent,
  kMedia,
  kResponses,
  kResponse,
  kComponents,
  kSchemaMap,
  kSchema,
  kSchemaList,
  kWhole,  // every value inside
};

int selectPart(int part, const std::string_view* key) {
  constexpr int skip = yaml::Selection::kSkip;
  if (!key) {
    switch (part) {
      case kParameters: return kParameter;
      case kSchemaList: return kSchema;
      case kWhole: return kWhole;
      default: return skip;
    }
  }
  const std::string_view k = *key;
  switch (part) {
    case kRoot: return k == "info" ? kInfo : k == "paths" ? kPaths : k == "components" ? kComponents : skip;
    case kInfo: return k == "title" || k == "version" ? kWhole : skip;
    case kPaths: return kPathItem;
    case kPathItem: return std::find(kMethods.begin(), kMethods.end(), k) != kMethods.end() ? kOperation : skip;
    case kOperation:
      if (k == "operationId" || k == "summary" || k == "description" || k == "x-required-scopes") return kWhole;
      if (k == "parameters") return kParameters;
      if (k == "requestBody") return kBody;
      return k == "responses" ? kResponses : skip;
    case kParameter:
      if (k == "name" || k == "in" || k == "required" || k == "description") return kWhole;
      return k == "schema" ? kSchema : skip;
    case kBody: return k == "required" ? kWhole : k == "content" ? kContent : skip;
    case kContent: return kMedia;
    case kMedia: return k == "schema" ? kSchema : skip;
    case kResponses: return kResponse;
    case kResponse: return k == "description" ? kWhole : k == "content" ? kContent : skip;
    case kComponents: return k == "schemas" ? kSchemaMap : skip;
    case kSchemaMap: return kSchema;
    case kSchema:
      if (k == "type" || k == "format" || k == "description" || k == "$ref" || k == "required" || k == "enum" ||
          k == "nullable")
        return kWhole;
      if (k == "items" || k == "additionalProperties") return kSchema;
      if (k == "properties") return kSchemaMap;
      return k == "allOf" || k == "oneOf" ? kSchemaList : skip;
    case kWhole: return kWhole;
    default: return skip;  // a mapping where a list belongs, which readDocument refuses
  }
}

// JSON text read by the JSON parser, which is faster than libyaml on it; the result is
// the same value. Anything else (and JSON with a fault, for the YAML reader's message
// with its line and column) goes to the YAML reader, which builds only what
// readDocument reads.
Result<Value> readTree(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) i++;
  if (i < text.size() && text[i] == '{') {
    if (auto v = json::parse(text)) return v;
  }
  return yaml::parse(text, {}, yaml::Selection{selectPart});
}

}  // namespace

std::string_view TypeName::Primary() const {
  for (const std::string& n : Names)
    if (!n.empty() && n != "null") return n;
  return {};
}

bool TypeName::Nullable() const {
  return std::any_of(Names.begin(), Names.end(), [](const std::string& n) { return n == "null"; });
}

std::vector<std::string> Schema::PropertyNames() const {
  std::vector<std::string> names;
  names.reserve(Properties.size());
  for (const NamedSchema& p : Properties) names.push_back(p.first);
  return names;
}

std::optional<std::string_view> RefName(std::string_view ref) {
  constexpr std::string_view prefix = "#/components/schemas/";
  if (!ref.starts_with(prefix)) return std::nullopt;
  return ref.substr(prefix.size());
}

std::vector<PathOperation> Document::Operations() const {
  std::vector<PathOperation> out;
  for (const auto& [path, item] : Paths) {
    for (size_t i = 0; i < kMethods.size(); i++) {
      if (!item.ops[i]) continue;
      std::string method(kMethods[i]);
      for (char& c : method) c = static_cast<char>(c - 'a' + 'A');
      out.push_back({path, std::move(method), &*item.ops[i]});
    }
  }
  return out;
}

std::vector<std::string> Document::SchemaNames() const {
  std::vector<std::string> names;
  names.reserve(Schemas.size());
  for (const NamedSchema& s : Schemas) names.push_back(s.first);
  return names;
}

const Schema* Document::FindSchema(std::string_view name) const {
  auto it = std::lower_bound(Schemas.begin(), Schemas.end(), name,
                             [](const NamedSchema& s, std::string_view n) { return s.first < n; });
  return it != Schemas.end() && it->first == name ? &it->second : nullptr;
}

const Schema* RequestSchema(const PathOperation& op) {
  if (!op.Op || !op.Op->RequestBody) return nullptr;
  return jsonSchemaOf(op.Op->RequestBody->content);
}

const Schema* SuccessSchema(const PathOperation& op) {
  if (!op.Op) return nullptr;
  for (const auto& [code, resp] : op.Op->Responses) {
    if (!code.starts_with('2')) continue;
    if (const Schema* s = jsonSchemaOf(resp.content)) return s;
  }
  return nullptr;
}

Result<Document> Parse(std::string_view text) {
  auto tree = readTree(text);
  if (!tree) return fail(errorf("the document is not valid yaml: %w", tree.error()));
  Document doc;
  if (Status st = readDocument(*tree, doc); !st) return fail(errorf("the document is not valid yaml: %w", st.error()));
  if (doc.Schemas.empty() && doc.Paths.empty())
    return fail(Error("the document defines no schemas and no paths, so it is not an openapi spec"));
  return doc;
}

}  // namespace tb::openapi

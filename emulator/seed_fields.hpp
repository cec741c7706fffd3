// Reading the members of one seed object, each error naming where it is
// ("orders[2].status"), shared by the state and activity seed loaders.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"
#include "state.hpp"

namespace emu {

class Fields {
 public:
  Fields(const tb::json::Value& v, std::string where) : v_(v), where_(std::move(where)) {}

  tb::Status expectObject(std::initializer_list<std::string_view> known) const {
    if (!v_.isObject()) return tb::fail(where_ + ": expected an object");
    for (const auto& [k, _] : v_.members()) {
      if (std::find(known.begin(), known.end(), k) == known.end())
        return tb::fail(where_ + ": unknown key \"" + k + "\"");
    }
    return {};
  }

  std::string at(std::string_view key) const { return where_ + "." + std::string(key); }

  const tb::json::Value* get(std::string_view key) const {
    const tb::json::Value* f = v_.find(key);
    return f && !f->isNull() ? f : nullptr;
  }

  tb::Status str(std::string_view key, std::string& out) const {
    const tb::json::Value* f = get(key);
    if (!f) return {};
    if (!f->isString()) return tb::fail(at(key) + ": expected a string");
    out = f->text();
    return {};
  }

  tb::Status optStr(std::string_view key, std::optional<std::string>& out) const {
    const tb::json::Value* f = get(key);
    if (!f) return {};
    if (!f->isString()) return tb::fail(at(key) + ": expected a string or null");
    out = f->text();
    return {};
  }

  tb::Status boolean(std::string_view key, bool& out) const {
    const tb::json::Value* f = get(key);
    if (!f) return {};
    if (!f->isBool()) return tb::fail(at(key) + ": expected true or false");
    out = f->asBool();
    return {};
  }

  tb::Status integer(std::string_view key, int64_t& out) const {
    const tb::json::Value* f = get(key);
    if (!f) return {};
    auto n = f->isNumber() ? f->asInt() : std::nullopt;
    if (!n) return tb::fail(at(key) + ": expected a whole number");
    out = *n;
    return {};
  }

  // A time; when absent, `out` is queued in `unset` to be given the load time.
  tb::Status time(std::string_view key, tb::Time& out, Clock& clock, std::vector<tb::Time*>& unset) const {
    const tb::json::Value* f = get(key);
    if (!f) {
      unset.push_back(&out);
      return {};
    }
    if (!f->isString()) return tb::fail(at(key) + ": expected an RFC 3339 time");
    auto t = tb::parseRFC3339(f->text());
    if (!t) return tb::fail(at(key) + ": " + t.error().message());
    out = *t;
    clock.observe(out);
    return {};
  }

  // Markup: a string, or a list of lines each followed by a newline.
  tb::Status markup(std::string_view key, std::string& out, bool& given) const {
    const tb::json::Value* f = get(key);
    given = f != nullptr;
    if (!f) return {};
    if (f->isString()) {
      out = f->text();
      return {};
    }
    if (!f->isArray()) return tb::fail(at(key) + ": expected a string or a list of lines");
    out.clear();
    for (const auto& line : f->items()) {
      if (!line.isString()) return tb::fail(at(key) + ": expected a string or a list of lines");
      out += line.text();
      out += '\n';
    }
    return {};
  }

  const tb::json::Value& value() const { return v_; }

 private:
  const tb::json::Value& v_;
  std::string where_;
};

// Returns the failure of a seed-reading step.
#define TRY(expr)                                            \
  do {                                                       \
    if (auto s_ = (expr); !s_) return tb::fail(s_.error()); \
  } while (0)

}  // namespace emu

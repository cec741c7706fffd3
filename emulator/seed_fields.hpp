// Reading the members of one JSON object, a seed section's or a request body's, each
// error naming where it is ("orders[2].status"; a body's members by their own name).
// Two wordings: the state and activity seeds say "orders[2].status: expected a
// string", the catalogue's seed and request bodies say "title must be a string".
// A member that is null is left alone, but an optional one given null is cleared, as
// a PATCH body asks.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"
#include "state.hpp"

namespace emu {

class Fields {
 public:
  enum class Wording { Expected, MustBe };

  // `where` is empty for a request body, whose members are named alone.
  Fields(const tb::json::Value& v, std::string where, Wording wording = Wording::Expected)
      : v_(v), where_(std::move(where)), wording_(wording) {}

  tb::Status expectObject(std::initializer_list<std::string_view> known) const {
    return expectObject(std::span<const std::string_view>(known.begin(), known.size()));
  }
  tb::Status expectObject(std::span<const std::string_view> known) const {
    if (!v_.isObject()) return tb::fail(where_ + ": expected an object");
    for (const auto& [k, _] : v_.members()) {
      if (std::find(known.begin(), known.end(), k) == known.end())
        return tb::fail(wording_ == Wording::MustBe ? at(k) + " is not a known field"
                                                    : where_ + ": unknown key \"" + k + "\"");
    }
    return {};
  }

  std::string at(std::string_view key) const {
    return where_.empty() ? std::string(key) : where_ + "." + std::string(key);
  }

  // The member, or null when it is missing or null.
  const tb::json::Value* get(std::string_view key) const {
    const tb::json::Value* f = v_.find(key);
    return f && !f->isNull() ? f : nullptr;
  }
  // Whether the member is there at all, null or not.
  bool has(std::string_view key) const { return v_.find(key) != nullptr; }

  tb::Status str(std::string_view key, std::string& out) const {
    const tb::json::Value* f = get(key);
    if (!f) return {};
    if (!f->isString()) return wrong(key, "a string");
    out = f->text();
    return {};
  }

  tb::Status optStr(std::string_view key, std::optional<std::string>& out) const {
    if (clearedByNull(key, out)) return {};
    const tb::json::Value* f = get(key);
    if (!f) return {};
    if (!f->isString()) return wrong(key, "a string or null");
    out = f->text();
    return {};
  }

  tb::Status boolean(std::string_view key, bool& out) const {
    const tb::json::Value* f = get(key);
    if (!f) return {};
    if (!f->isBool()) return wrong(key, "true or false");
    out = f->asBool();
    return {};
  }

  tb::Status optBool(std::string_view key, std::optional<bool>& out) const {
    if (clearedByNull(key, out)) return {};
    const tb::json::Value* f = get(key);
    if (!f) return {};
    if (!f->isBool()) return wrong(key, "true, false or null");
    out = f->asBool();
    return {};
  }

  tb::Status integer(std::string_view key, int64_t& out) const {
    const tb::json::Value* f = get(key);
    if (!f) return {};
    auto n = f->isNumber() ? f->asInt() : std::nullopt;
    if (!n) return wrong(key, "a whole number");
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
    if (!f->isString()) return wrong(key, "an RFC 3339 time");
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
    if (!f->isArray()) return wrong(key, "a string or a list of lines");
    out.clear();
    for (const auto& line : f->items()) {
      if (!line.isString()) return wrong(key, "a string or a list of lines");
      out += line.text();
      out += '\n';
    }
    return {};
  }

  const tb::json::Value& value() const { return v_; }

 private:
  tb::Status wrong(std::string_view key, std::string_view what) const {
    return tb::fail(at(key) + (wording_ == Wording::MustBe ? " must be " : ": expected ") + std::string(what));
  }

  template <class T>
  bool clearedByNull(std::string_view key, std::optional<T>& out) const {
    const tb::json::Value* f = v_.find(key);
    if (!f || !f->isNull()) return false;
    out.reset();
    return true;
  }

  const tb::json::Value& v_;
  std::string where_;
  Wording wording_;
};

// Returns the failure of a seed-reading step.
#define TRY(expr)                                            \
  do {                                                       \
    if (auto s_ = (expr); !s_) return tb::fail(s_.error()); \
  } while (0)

}  // namespace emu

// libjq is used through its C interface, declared here rather than taken from its
// headers: the value type `jv` is a small struct passed by value whose layout is
// the same in jq 1.6 and 1.7.
#include "platform/jq.hpp"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>
#include <vector>

#include "base/format.hpp"

namespace tb::jq {

// Other errors wrap these with %w, so callers can match the kind while the text carries the
// detail.
const Error ErrNoLibrary("libjq could not be loaded");
const Error ErrCompile("not a valid jq expression");

namespace {

// Passed by value to the functions looked up below, so its size and field order must match the
// library's.
struct jv {
  unsigned char kind_flags;
  unsigned char pad_;
  unsigned short offset;
  int size;
  union {
    void* ptr;
    double number;
  } u;
};
struct jq_state;
using jq_msg_cb = void (*)(void*, jv);

// Compared directly with jv_get_kind's result, so the numbering must match the library's.
enum Kind { KindInvalid = 0, KindNull, KindFalse, KindTrue, KindNumber, KindString, KindArray, KindObject };

constexpr const char* LibraryName = "libjq.so.1";

struct JqLib {
  jq_state* (*init)();
  void (*set_error_cb)(jq_state*, jq_msg_cb, void*);
  int (*compile)(jq_state*, const char*);
  void (*start)(jq_state*, jv, int);
  jv (*next)(jq_state*);
  void (*teardown)(jq_state**);
  jv (*parse_sized)(const char*, int);
  int (*get_kind)(jv);
  int (*invalid_has_msg)(jv);
  jv (*invalid_get_msg)(jv);
  const char* (*string_value)(jv);
  int (*string_length_bytes)(jv);
  jv (*dump_string)(jv, int);
  jv (*copy)(jv);
  void (*free)(jv);
};

// Loads once per process. The outcome, success or the first failure, is cached, and every later
// call returns it without retrying.
Result<const JqLib*> load() {
  static std::once_flag once;
  static Result<const JqLib*> loaded = fail(ErrNoLibrary);
  std::call_once(once, [] {
    void* h = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      const char* why = dlerror();
      loaded = fail(errorf("%w (%s)", ErrNoLibrary, why ? why : LibraryName));
      return;
    }
    // Static, so the pointer stored in loaded stays valid after the lambda returns.
    static JqLib lib;
    std::string missing;
    auto sym = [&](auto& fn, const char* name) {
      void* p = dlsym(h, name);
      // Every symbol is still looked up, but only the first missing name is reported.
      if (p == nullptr && missing.empty()) missing = name;
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
    };
    sym(lib.init, "jq_init");
    sym(lib.set_error_cb, "jq_set_error_cb");
    sym(lib.compile, "jq_compile");
    sym(lib.start, "jq_start");
    sym(lib.next, "jq_next");
    sym(lib.teardown, "jq_teardown");
    sym(lib.parse_sized, "jv_parse_sized");
    sym(lib.get_kind, "jv_get_kind");
    sym(lib.invalid_has_msg, "jv_invalid_has_msg");
    sym(lib.invalid_get_msg, "jv_invalid_get_msg");
    sym(lib.string_value, "jv_string_value");
    sym(lib.string_length_bytes, "jv_string_length_bytes");
    sym(lib.dump_string, "jv_dump_string");
    sym(lib.copy, "jv_copy");
    sym(lib.free, "jv_free");
    if (!missing.empty()) {
      loaded = fail(errorf("%w (%s has no %s)", ErrNoLibrary, LibraryName, missing));
      return;
    }
    loaded = &lib;
  });
  return loaded;
}

// A value's text: a string as it is, anything else as compact JSON. Consumes `v`.
// (jv_string_length_bytes consumes its argument and jv_string_value does not.)
std::string textOf(const JqLib& jq, jv v) {
  std::string out;
  if (jq.get_kind(v) == KindString) {
    // string_length_bytes gets a copy so that v, whose text string_value points into, lives until
    // it is freed.
    out.assign(jq.string_value(v), size_t(jq.string_length_bytes(jq.copy(v))));
    jq.free(v);
    return out;
  }
  // Flags 0 give compact JSON.
  jv dumped = jq.dump_string(v, 0);  // consumes v
  out.assign(jq.string_value(dumped), size_t(jq.string_length_bytes(jq.copy(dumped))));
  jq.free(dumped);
  return out;
}

// jq's messages come as "jq: error: ..." lines; the prefix says nothing here.
std::string trimMessage(std::string m) {
  // The longer prefixes are tried first: "jq: error: x\n" becomes "x", not "error: x".
  for (std::string_view prefix : {"jq: error: ", "jq: error (at <unknown>): ", "jq: "}) {
    if (m.starts_with(prefix)) {
      m.erase(0, prefix.size());
      break;
    }
  }
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

class LibProgram final : public Program {
 public:
  LibProgram(const JqLib& lib, jq_state* st) : jq_(lib), st_(st) {}
  ~LibProgram() override { jq_.teardown(&st_); }

  Status run(std::string_view input, const std::function<void(std::string_view)>& out) override {
    // jv_parse_sized takes an int length.
    if (input.size() > size_t(INT32_MAX)) return fail("the document is too large for jq");
    jv doc = jq_.parse_sized(input.data(), int(input.size()));
    if (jq_.get_kind(doc) == KindInvalid) {
      std::string why = "not JSON";
      // invalid_has_msg consumes its argument, hence the copy. invalid_get_msg consumes doc;
      // without a message, doc is freed here.
      if (jq_.invalid_has_msg(jq_.copy(doc))) why = textOf(jq_, jq_.invalid_get_msg(doc));
      else jq_.free(doc);
      return fail(sprintf("the input is not JSON: %s", why));
    }
    jq_.start(st_, doc, 0);  // consumes doc
    for (;;) {
      jv r = jq_.next(st_);
      if (jq_.get_kind(r) != KindInvalid) {
        std::string text = textOf(jq_, r);
        text += '\n';
        out(text);
        continue;
      }
      // An invalid value without a message is the normal end of the outputs.
      if (!jq_.invalid_has_msg(jq_.copy(r))) {
        jq_.free(r);
        return {};
      }
      jv msg = jq_.invalid_get_msg(r);  // consumes r
      const bool isString = jq_.get_kind(msg) == KindString;
      std::string text = textOf(jq_, msg);
      // An error raised with a non-string value, such as an object, is shown as its JSON with a
      // note.
      if (!isString) text += " (not a string)";
      return fail(trimMessage(text));
    }
  }

 private:
  const JqLib& jq_;
  jq_state* st_;
};

// The error callback while compiling. data is the pair set up in compile, and each message is
// trimmed and kept.
void collect(void* data, jv msg) {
  auto* sink = static_cast<std::pair<const JqLib*, std::vector<std::string>>*>(data);
  sink->second.push_back(trimMessage(textOf(*sink->first, msg)));
}

}  // namespace

Result<std::unique_ptr<Program>> compile(std::string_view expr) {
  auto lib = load();
  if (!lib) return fail(lib.error());
  const JqLib& jq = **lib;
  jq_state* st = jq.init();
  if (st == nullptr) return fail(errorf("%w (jq_init failed)", ErrNoLibrary));
  std::pair<const JqLib*, std::vector<std::string>> messages{&jq, {}};
  jq.set_error_cb(st, collect, &messages);
  const std::string text(expr);
  // A NUL would cut the C string short, so such an expression counts as not compiling.
  if (text.find('\0') != std::string::npos || !jq.compile(st, text.c_str())) {
    jq.teardown(&st);
    std::string why;
    for (const std::string& m : messages.second) {
      // Drops empty messages and the summary lines ending in "compile error(s)", which only count
      // the others.
      if (m.empty() || m.ends_with("compile error") || m.ends_with("compile errors")) continue;
      if (!why.empty()) why += "; ";
      why += m;
    }
    if (why.empty()) why = "it does not compile";
    return fail(Error(why, {ErrCompile}));
  }
  // Errors raised while running come back as values from jq_next; nothing more is
  // printed on the side.
  jq.set_error_cb(st, [](void* lib, jv msg) { static_cast<const JqLib*>(lib)->free(msg); },
                  const_cast<JqLib*>(&jq));
  // The collecting callback pointed at messages, a local that dies with this call, so it had to be
  // replaced first. From here the program owns st and tears it down in its destructor.
  return std::unique_ptr<Program>(new LibProgram(jq, st));
}

}  // namespace tb::jq

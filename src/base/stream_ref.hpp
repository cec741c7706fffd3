// Handles on the streams a command reads and writes, which the entry can have built
// on first use.
//
// Building any std::ostream or std::istream sets up the C++ locale, some thirty facets
// spread over the binary, and that costs a command that prints one line more than the
// rest of its start. So the entry hands out handles whose stream is made when first
// dereferenced, and `OutRef::write` sends a whole text straight to the descriptor
// while no stream exists. Tests point the handles at string streams.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string_view>

namespace tb {

template <class Stream>
class StreamRef {
 public:
  using Make = Stream* (*)();

  StreamRef() = default;
  StreamRef(Stream* s) : stream_(s) {}  // NOLINT(google-explicit-constructor): `ctx.out = &buf`
  StreamRef(Stream& s) : stream_(&s) {}  // NOLINT(google-explicit-constructor)

  // A handle whose stream `make` returns on first use (always the same one).
  static StreamRef lazy(Make make) {
    StreamRef r;
    r.make_ = make;
    return r;
  }

  Stream* get() const {
    if (stream_ == nullptr && make_ != nullptr) stream_ = make_();
    return stream_;
  }
  Stream& operator*() const { return *get(); }
  Stream* operator->() const { return get(); }
  explicit operator bool() const { return stream_ != nullptr || make_ != nullptr; }
  friend bool operator==(const StreamRef& r, std::nullptr_t) { return !r; }

 protected:
  mutable Stream* stream_ = nullptr;
  Make make_ = nullptr;
};

using InRef = StreamRef<std::istream>;

class OutRef : public StreamRef<std::ostream> {
 public:
  // Writes a text whole to the place the stream would; false when that fails.
  using Direct = bool (*)(std::string_view text);

  using StreamRef::StreamRef;
  OutRef(const StreamRef& r) : StreamRef(r) {}  // NOLINT(google-explicit-constructor)

  // A handle whose stream `make` returns on first use; until then `write` goes
  // through `direct`.
  static OutRef lazy(Make make, Direct direct) {
    OutRef r(StreamRef::lazy(make));
    r.direct_ = direct;
    return r;
  }

  // Writes `text` through the stream when there is one, else straight through the
  // direct writer; false when the write failed.
  bool write(std::string_view text) const;

 private:
  Direct direct_ = nullptr;
};

}  // namespace tb

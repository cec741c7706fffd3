// Error values: a text, optional wrapped causes, and identity for sentinels.
// Errors never cross module boundaries as exceptions; every operation returns
// Result<T> or Status.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tb {

class Error {
 public:
  // An error with `text` and no cause.
  explicit Error(std::string text);
  // An error with `text` (already composed) that wraps `causes`.
  Error(std::string text, std::vector<Error> causes);

  const std::string& message() const { return node_->text; }
  const std::vector<Error>& causes() const { return node_->causes; }

  // True when this error, or any error in its tree of causes, is `target`
  // (the same error value, not an equal text).
  bool is(const Error& target) const;
  bool sameAs(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node {
    std::string text;
    std::vector<Error> causes;
  };
  std::shared_ptr<const Node> node_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }

// The general sentinels. Their texts are exact; tests look for them through the whole
// chain. The layers that own the others declare them (api/errors.hpp, the keychain).
extern const Error ErrUsage;     // "usage"
extern const Error ErrConflict;  // "the resource changed since you read it"
extern const Error ErrNotFound;  // "not found"
extern const Error ErrReported;  // "": the operation already printed its own report
// "": marks a message that holds lines of its own (suggestions, a server's body below
// a first line). In any other message a line feed came from outside (an argument, a
// file's name) and is shown escaped like the other control characters.
extern const Error ErrMultiLine;

// Cancellation of a context, with Go's texts.
extern const Error ErrCanceled;          // "context canceled"
extern const Error ErrDeadlineExceeded;  // "context deadline exceeded"

}  // namespace tb

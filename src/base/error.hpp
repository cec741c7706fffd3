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

// The sentinels. Their texts are exact; tests look for them through the whole chain.
extern const Error ErrUsage;         // "usage", exit 2
extern const Error ErrUnauthorized;  // "the api key was rejected", exit 3
extern const Error ErrConflict;      // "the resource changed since you read it", exit 4
extern const Error ErrNotFound;      // "not found", exit 5
extern const Error ErrTooLarge;      // "the file is too large to upload", exit 1
extern const Error ErrStorageFull;   // "the store is out of storage allowance", exit 1
extern const Error ErrNoCredential;  // "no credential stored for this store", exit 1
extern const Error ErrReported;      // "", exit 1: the command already printed its report

// Cancellation of a context, with Go's texts.
extern const Error ErrCanceled;          // "context canceled"
extern const Error ErrDeadlineExceeded;  // "context deadline exceeded"

// 0 for no error; 2 usage, 3 unauthorized, 4 conflict, 5 not found; else 1.
int ExitCodeFor(const Error* err);
inline int ExitCodeFor(const Status& s) { return s ? 0 : ExitCodeFor(&s.error()); }

}  // namespace tb

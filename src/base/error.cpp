#include "base/error.hpp"

namespace tb {

Error::Error(std::string text) : node_(std::make_shared<const Node>(Node{std::move(text), {}})) {}

Error::Error(std::string text, std::vector<Error> causes)
    : node_(std::make_shared<const Node>(Node{std::move(text), std::move(causes)})) {}

bool Error::is(const Error& target) const {
  if (node_ == target.node_) return true;
  for (const Error& c : node_->causes) {
    if (c.is(target)) return true;
  }
  return false;
}

const Error ErrUsage("usage");
const Error ErrUnauthorized("the api key was rejected");
const Error ErrConflict("the resource changed since you read it");
const Error ErrNotFound("not found");
const Error ErrTooLarge("the file is too large to upload");
const Error ErrStorageFull("the store is out of storage allowance");
const Error ErrNoCredential("no credential stored for this store");
const Error ErrReported("");
const Error ErrCanceled("context canceled");
const Error ErrDeadlineExceeded("context deadline exceeded");

int ExitCodeFor(const Error* err) {
  if (err == nullptr) return 0;
  if (err->is(ErrUsage)) return 2;
  if (err->is(ErrUnauthorized)) return 3;
  if (err->is(ErrConflict)) return 4;
  if (err->is(ErrNotFound)) return 5;
  return 1;
}

}  // namespace tb

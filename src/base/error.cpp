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
const Error ErrConflict("the resource changed since you read it");
const Error ErrNotFound("not found");
const Error ErrReported("");
const Error ErrMultiLine("");
const Error ErrCanceled("context canceled");
const Error ErrDeadlineExceeded("context deadline exceeded");

}  // namespace tb

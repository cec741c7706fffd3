// Creating an account, its store and a secret API key in one go, through the
// platform's sign-up endpoints (outside /api/v1): register, log in, create the store,
// log in again (the session now names the store), mint the key.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/cancel.hpp"
#include "base/error.hpp"
#include "http/transport.hpp"

namespace tb::api {

struct SignupRequest {
  std::string email;
  std::string password;
  std::string storeName;
  std::string country;   // two letters
  std::string currency;  // three letters
  std::vector<std::string> scopes;
};

struct SignupResult {
  std::string email;
  std::string password;
  std::string storeID;
  std::string key;
};

// What a login answers: the token and store at the top level or inside `data`. A
// member that a body lacks keeps the value it had.
struct LoginSession {
  std::string accessToken;
  std::string storeID;
};
void readLogin(std::string_view body, LoginSession& into);

// The five requests in order, each through a Client of its own for `base` (no key,
// or the session's token), stopping at the first failure. Nothing is undone on a
// failure: an account (and, after the third request, a store) stays behind.
Result<SignupResult> Signup(const CancelContext& ctx, http::Transport& transport,
                            const std::function<bool(std::span<uint8_t>)>& random, const std::string& base,
                            const SignupRequest& in);

}  // namespace tb::api

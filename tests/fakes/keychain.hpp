// An in-memory credential store for command tests. Keys are kept per store domain;
// each operation can be made to fail with a given error, and every call is recorded.
//
//   tb::fakes::FakeKeychain keychain;
//   ctx.keychain = keychain.provider();
//   keychain.keys["a.tamborel.shop"] = "sk_test";
//   keychain.setError = tb::Error("the keychain is locked");
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/keychain.hpp"

namespace tb::fakes {

class FakeKeychain : public credstore::Store {
 public:
  std::map<std::string, std::string, std::less<>> keys;
  // When set, the operation fails with this error and changes nothing.
  std::optional<Error> getError, setError, deleteError;
  // "get <store>", "set <store>", "delete <store>" in call order (keys are not recorded).
  std::vector<std::string> calls;

  Result<std::string> Get(std::string_view store) override {
    calls.push_back("get " + std::string(store));
    if (getError) return fail(*getError);
    auto it = keys.find(store);
    if (it == keys.end()) return fail(ErrNoCredential);
    return it->second;
  }
  Status Set(std::string_view store, std::string_view key) override {
    calls.push_back("set " + std::string(store));
    if (setError) return fail(*setError);
    keys[std::string(store)] = std::string(key);
    return {};
  }
  Status Delete(std::string_view store) override {
    calls.push_back("delete " + std::string(store));
    if (deleteError) return fail(*deleteError);
    keys.erase(std::string(store));
    return {};
  }

  // For Context::keychain.
  std::function<credstore::Store&()> provider() {
    return [this]() -> credstore::Store& { return *this; };
  }
};

}  // namespace tb::fakes

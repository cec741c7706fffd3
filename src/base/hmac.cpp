// libcrypto is opened with dlopen on first use; its headers give the declarations only.
#include "base/hmac.hpp"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/format.hpp"
#include "base/random.hpp"

namespace tb {
namespace {

constexpr const char* kLibrary = "libcrypto.so.3";

struct CryptoLib {
  decltype(&::EVP_sha256) sha256;
  decltype(&::HMAC) hmac;
};

Result<const CryptoLib*> loadOnce() {
  void* h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = dlerror();
    return fail(sprintf("could not load %s, the library tamborel signs with (%s); install OpenSSL 3 "
                        "(on Debian and Ubuntu: apt install libssl3)",
                        kLibrary, why ? why : "not found"));
  }
  static CryptoLib lib;
  lib.sha256 = reinterpret_cast<decltype(lib.sha256)>(dlsym(h, "EVP_sha256"));
  lib.hmac = reinterpret_cast<decltype(lib.hmac)>(dlsym(h, "HMAC"));
  if (lib.sha256 == nullptr || lib.hmac == nullptr) {
    return fail(sprintf("could not load %s: it has no %s", kLibrary, lib.sha256 == nullptr ? "EVP_sha256" : "HMAC"));
  }
  return &lib;
}

Result<const CryptoLib*> cryptoLib() {
  static const Result<const CryptoLib*> lib = loadOnce();
  return lib;
}

}  // namespace

Result<std::string> hmacSHA256(std::string_view key, std::string_view message) {
  auto lib = cryptoLib();
  if (!lib) return fail(lib.error());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  static const unsigned char kNoKey = 0;  // HMAC wants a pointer even for an empty key
  const void* k = key.empty() ? static_cast<const void*>(&kNoKey) : key.data();
  static const unsigned char kNoData = 0;
  const auto* d = message.empty() ? &kNoData : reinterpret_cast<const unsigned char*>(message.data());
  if ((*lib)->hmac((*lib)->sha256(), k, static_cast<int>(key.size()), d, message.size(), md, &len) == nullptr) {
    return fail(std::string("HMAC-SHA256 failed"));
  }
  return std::string(reinterpret_cast<const char*>(md), len);
}

Result<std::string> standardWebhooksSignature(std::string_view key, std::string_view id,
                                              std::string_view timestamp, std::string_view body) {
  std::string content;
  content.reserve(id.size() + timestamp.size() + body.size() + 2);
  content.append(id).append(".").append(timestamp).append(".").append(body);
  auto mac = hmacSHA256(key, content);
  if (!mac) return fail(mac.error());
  return "v1," + base64Encode(*mac);
}

}  // namespace tb

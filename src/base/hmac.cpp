// libcrypto is opened with dlopen on first use; its headers give the declarations only.
#include "base/hmac.hpp"

#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <initializer_list>
#include <type_traits>

#include "base/format.hpp"
#include "base/random.hpp"

namespace tb {
namespace {

constexpr const char* kLibrary = "libcrypto.so.3";

struct CryptoLib {
  decltype(&::EVP_MAC_CTX_new) ctxNew;
  decltype(&::EVP_MAC_CTX_free) ctxFree;
  decltype(&::EVP_MAC_init) init;
  decltype(&::EVP_MAC_update) update;
  decltype(&::EVP_MAC_final) final;
  decltype(&::OSSL_PARAM_construct_utf8_string) paramString;
  decltype(&::OSSL_PARAM_construct_end) paramEnd;
  EVP_MAC* hmac;  // fetched once: a fetch costs more than the MAC of a webhook payload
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
  const char* missing = nullptr;
  auto sym = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
    if (fn == nullptr && missing == nullptr) missing = name;
  };
  decltype(&::EVP_MAC_fetch) fetch = nullptr;
  sym(fetch, "EVP_MAC_fetch");
  sym(lib.ctxNew, "EVP_MAC_CTX_new");
  sym(lib.ctxFree, "EVP_MAC_CTX_free");
  sym(lib.init, "EVP_MAC_init");
  sym(lib.update, "EVP_MAC_update");
  sym(lib.final, "EVP_MAC_final");
  sym(lib.paramString, "OSSL_PARAM_construct_utf8_string");
  sym(lib.paramEnd, "OSSL_PARAM_construct_end");
  if (missing != nullptr) return fail(sprintf("could not load %s: it has no %s", kLibrary, missing));
  lib.hmac = fetch(nullptr, "HMAC", nullptr);
  if (lib.hmac == nullptr) return fail(sprintf("could not load %s: it offers no HMAC", kLibrary));
  return &lib;
}

Result<const CryptoLib*> cryptoLib() {
  static const Result<const CryptoLib*> lib = loadOnce();
  return lib;
}

// One MAC context per thread, kept keyed with the key it last used: signing many
// messages with one key (every forward of a `webhook listen`) sets the key once.
class KeyedMAC {
 public:
  ~KeyedMAC() {
    if (ctx_ != nullptr) lib_->ctxFree(ctx_);
  }

  Result<std::string> mac(const CryptoLib& lib, std::string_view key, std::initializer_list<std::string_view> parts) {
    if (ctx_ == nullptr) {
      lib_ = &lib;
      ctx_ = lib.ctxNew(lib.hmac);
      if (ctx_ == nullptr) return fail(std::string("HMAC-SHA256 failed"));
    }
    bool ok;
    if (keyed_ && key == key_) {
      ok = lib.init(ctx_, nullptr, 0, nullptr) == 1;  // the same key again
    } else {
      static const unsigned char kNoKey = 0;  // a pointer even for an empty key
      char digest[] = "SHA256";
      const OSSL_PARAM params[] = {lib.paramString("digest", digest, 0), lib.paramEnd()};
      const auto* k = key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());
      ok = lib.init(ctx_, k, key.size(), params) == 1;
      keyed_ = ok;
      key_ = ok ? std::string(key) : std::string();
    }
    for (std::string_view part : parts) {
      ok = ok && (part.empty() || lib.update(ctx_, reinterpret_cast<const unsigned char*>(part.data()), part.size()) == 1);
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    size_t len = 0;
    ok = ok && lib.final(ctx_, md, &len, sizeof md) == 1;
    if (!ok) {
      keyed_ = false;
      return fail(std::string("HMAC-SHA256 failed"));
    }
    return std::string(reinterpret_cast<const char*>(md), len);
  }

 private:
  const CryptoLib* lib_ = nullptr;
  EVP_MAC_CTX* ctx_ = nullptr;
  bool keyed_ = false;
  std::string key_;
};

Result<std::string> macOf(std::string_view key, std::initializer_list<std::string_view> parts) {
  auto lib = cryptoLib();
  if (!lib) return fail(lib.error());
  thread_local KeyedMAC keyed;
  return keyed.mac(**lib, key, parts);
}

}  // namespace

Result<std::string> hmacSHA256(std::string_view key, std::string_view message) { return macOf(key, {message}); }

Result<std::string> standardWebhooksSignature(std::string_view key, std::string_view id,
                                              std::string_view timestamp, std::string_view body) {
  auto mac = macOf(key, {id, ".", timestamp, ".", body});
  if (!mac) return fail(mac.error());
  return "v1," + base64Encode(*mac);
}

}  // namespace tb

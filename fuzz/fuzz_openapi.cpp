// The OpenAPI model and both generators on any bytes: no crash, no hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gen/gen.hpp"
#include "openapi/openapi.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = tb::openapi::Parse(text);
  if (!doc) return 0;
  for (const auto& op : doc->Operations()) {
    (void)tb::openapi::RequestSchema(op);
    (void)tb::openapi::SuccessSchema(op);
  }
  (void)tb::gen::TypeScript(*doc, "", "");
  (void)tb::gen::Go(*doc, "p", "/a");
  return 0;
}

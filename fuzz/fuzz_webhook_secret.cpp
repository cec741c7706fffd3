// Outside input of the webhook commands: the --secret text that signingKeyFrom decodes
// (and the signature made with its key), and the API's delivery, endpoint, test and
// payload records as JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "api/webhook.hpp"
#include "base/json.hpp"
#include "webhooks/signing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = tb::signingKeyFrom(text);
  if (key && !key->empty()) (void)tb::sign(*key, "msg_1", "1614265330", text);

  auto doc = tb::json::parse(text, {.keepRaw = true});
  if (doc) {
    std::vector<tb::api::WebhookDelivery> deliveries;
    if (tb::api::fromJSON(*doc, deliveries)) {
      for (const auto& d : deliveries) (void)d.DescribeOutcome();
    }
    std::vector<tb::api::WebhookEndpoint> endpoints;
    (void)tb::api::fromJSON(*doc, endpoints);
    tb::api::WebhookTestResult result;
    (void)tb::api::fromJSON(*doc, result);
    tb::api::DeliveryPayload payload;
    (void)tb::api::fromJSON(*doc, payload);
  }
  return 0;
}

/*
 * Polling helpers: a non-positive interval falls back to three seconds, and deliveries sort by
 * CreatedAt.
 */
#include "webhooks/deliveries.hpp"

#include <algorithm>
#include <chrono>

namespace tb {

Duration pollInterval(Duration d) { return d <= Duration::zero() ? Duration(std::chrono::seconds(3)) : d; }

void sortOldestFirst(std::vector<api::WebhookDelivery>& deliveries) {
  using api::WebhookDelivery;
  // Stable, so deliveries with equal CreatedAt keep the order they arrived in.
  std::stable_sort(deliveries.begin(), deliveries.end(),
                   [](const WebhookDelivery& a, const WebhookDelivery& b) { return a.CreatedAt < b.CreatedAt; });
}

}  // namespace tb

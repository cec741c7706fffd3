// How the polling webhook commands (`tail`, `listen`) take deliveries: in the order
// they were created, at a default pace when none is given.
#pragma once

#include <vector>

#include "api/webhook.hpp"
#include "base/format.hpp"

namespace tb {

// The interval of a polling stream: `d`, or 3 seconds when `d` is zero or below.
Duration pollInterval(Duration d);

// Orders deliveries by created_at, oldest first.
void sortOldestFirst(std::vector<api::WebhookDelivery>& deliveries);

}  // namespace tb

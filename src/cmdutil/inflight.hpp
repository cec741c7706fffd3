// The sending loop of a command that writes one item per request (a theme's templates,
// the rows of an import, a folder of images) with several requests in flight, while
// everything the user sees keeps the order of the items:
//
//   std::vector<Template> saved;
//   Status st = sendEach<Template>(client, local.size(),
//       [&](size_t i) { return api::SaveTemplate(client, ctx.cancel, ...local[i]...); },
//       [&](size_t i, Template& t) { ...print "saved template"...; return Status{}; });
//
// Items start in order, at most the client's pacer allows at once (the concurrency
// setting, lowered for the rest of the run when the server asks to slow down). Each
// successful item is settled on the calling thread, in item order, once it and every
// item before it have ended. At the first failure no new item starts; those in flight
// finish, the ones among them that succeeded are settled too (they reached the store),
// and the error of the first failed item is returned. With one in flight this is the
// plain loop: each item sent and settled before the next starts, on the calling thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "base/error.hpp"

namespace tb {

// The loop over item numbers. `key`, when given, names what an item writes: items with
// the same non-empty key are never in flight together and keep their order.
Status sendEachItem(api::Pacer& pacer, size_t count, const std::function<Status(size_t)>& send,
                    const std::function<Status(size_t)>& settled,
                    const std::function<std::string(size_t)>& key = {});

// sendEachItem for sends that return a value, handed to `settled` with its number.
template <class R, class Send, class Settle>
Status sendEach(api::Client& client, size_t count, Send&& send, Settle&& settled,
                const std::function<std::string(size_t)>& key = {}) {
  std::vector<std::optional<R>> results(count);
  return sendEachItem(
      *client.pacer, count,
      [&](size_t i) -> Status {
        Result<R> r = send(i);
        if (!r) return fail(r.error());
        results[i].emplace(std::move(*r));
        return {};
      },
      [&](size_t i) -> Status {
        Status st = settled(i, *results[i]);
        results[i].reset();
        return st;
      },
      key);
}

}  // namespace tb

// The plain requests of the set-up commands, sent once each without a key: the
// API's /health and the downloads site's latest version; and the platform's sites
// with the environment variables that point them elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/time.hpp"
#include "cmdutil/context.hpp"
#include "http/transport.hpp"

namespace tb {

// `base` without one trailing slash, then "/health".
std::string healthURL(std::string_view base);

// One GET of `url` with the time limit `timeout`, no key and no retry.
Result<http::Response> plainGet(const Context& ctx, const std::string& url, Duration timeout);

// The documentation and downloads sites: TAMBOREL_DOCS_URL / TAMBOREL_DOWNLOADS_URL
// when set and not empty (one trailing slash removed), else the platform's.
std::string docsBase(const Context& ctx);
std::string downloadsBase(const Context& ctx);

}  // namespace tb

/*
 * Builds the health address, sends one keyless GET through the context's transport, and picks the
 * documentation and download bases from the environment or the built-in defaults.
 */
#include "cmdutil/probe.hpp"

#include "config/defaults.hpp"

namespace tb {
namespace {

std::string withoutSlash(std::string_view s) {
  if (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::string site(const Context& ctx, const char* variable, const char* fallback) {
  std::string v = ctx.env(variable);
  // An empty variable counts as unset; a set value loses one trailing slash only.
  return v.empty() ? std::string(fallback) : withoutSlash(v);
}

}  // namespace

std::string healthURL(std::string_view base) { return withoutSlash(base) + "/health"; }

Result<http::Response> plainGet(const Context& ctx, const std::string& url, Duration timeout) {
  // Checked first, so a context built without a transport gets an error instead of a call to an
  // empty function.
  if (!ctx.http) return fail("this context has no HTTP transport");
  http::Request req;
  req.method = "GET";
  req.url = url;
  req.timeout = timeout;
  return ctx.http().roundTrip(req, ctx.cancel);
}

std::string docsBase(const Context& ctx) { return site(ctx, DocsVariable, DocsBase); }
std::string downloadsBase(const Context& ctx) { return site(ctx, DownloadsVariable, DownloadsBase); }

}  // namespace tb

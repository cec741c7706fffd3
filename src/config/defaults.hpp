// Values of the deployment that the tool is built for.
#pragma once

namespace tb {

// The tool's version, printed by `version` and `--version`.
inline constexpr const char* Version = "0.3.0";
// The platform's API base URL when no settings layer names one.
inline constexpr const char* DefaultAPIBase = "https://api.tamborel.com";
// How many requests a command that writes many items keeps in flight when no settings
// layer says (the concurrency setting).
inline constexpr int DefaultConcurrency = 16;
// The platform's other sites, by role. Each is a base URL without a trailing slash.
inline constexpr const char* DashboardBase = "https://dashboard.tamborel.com";
inline constexpr const char* DocsBase = "https://docs.tamborel.com";
inline constexpr const char* DownloadsBase = "https://downloads.tamborel.com";
inline constexpr const char* MCPBase = "https://mcp.tamborel.com";
// Environment variables that point the documentation and downloads sites elsewhere
// (a mirror, a test server); TAMBOREL_API does the same for the API base.
inline constexpr const char* DocsVariable = "TAMBOREL_DOCS_URL";
inline constexpr const char* DownloadsVariable = "TAMBOREL_DOWNLOADS_URL";
// The first characters of a publishable key, which only reaches the storefront API.
inline constexpr const char* PublishableKeyPrefix = "pk_";
// An example store domain on the platform's storefront domain, for help and messages.
inline constexpr const char* ExampleStore = "my-store.tamborel.shop";
// The keychain service under which API keys are filed.
inline constexpr const char* KeychainService = "tamborel-cli";

}  // namespace tb

// Values of the deployment that the tool is built for.
#pragma once

namespace tb {

// The tool's version, printed by `version` and `--version`.
inline constexpr const char* Version = "0.3.0";
// The platform's API base URL when no settings layer names one.
inline constexpr const char* DefaultAPIBase = "https://api.tamborel.com";
// An example store domain on the platform's storefront domain, for help and messages.
inline constexpr const char* ExampleStore = "my-store.tamborel.shop";
// The keychain service under which API keys are filed.
inline constexpr const char* KeychainService = "tamborel-cli";

}  // namespace tb

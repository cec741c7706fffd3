// The sentinels of the platform's API, beside the general ones of base/error.hpp.
// Their texts are exact; tests look for them through the whole chain.
#pragma once

#include "base/error.hpp"

namespace tb {

extern const Error ErrUnauthorized;  // "the api key was rejected"
extern const Error ErrTooLarge;      // "the file is too large to upload"
extern const Error ErrStorageFull;   // "the store is out of storage allowance"

}  // namespace tb

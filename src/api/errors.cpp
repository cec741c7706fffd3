#include "api/errors.hpp"

namespace tb {

const Error ErrUnauthorized("the api key was rejected");
const Error ErrTooLarge("the file is too large to upload");
const Error ErrStorageFull("the store is out of storage allowance");

}  // namespace tb

// The commit the program was built from, as a short git id; empty when the build had
// none (a source tarball without TB_COMMIT). Defined in a source generated at build time.
#pragma once

namespace tb {

extern const char* const BuildCommit;

}  // namespace tb

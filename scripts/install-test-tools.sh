#!/usr/bin/env bash
# Installs the npm packages that only tests use into tests/node_modules (git-ignored):
# standardwebhooks, a Standard Webhooks verifier written elsewhere, which checks that the
# tool's forwards verify with a library nobody here wrote. Idempotent; needs npm.
set -euo pipefail
cd "$(dirname "$0")/../tests"
if [ -f node_modules/standardwebhooks/package.json ]; then
  exit 0
fi
npm install --no-save --no-audit --no-fund --no-package-lock --prefix . standardwebhooks@1.1.1 >/dev/null

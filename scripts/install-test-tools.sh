#!/usr/bin/env bash
# Installs the npm packages that tests and benchmarks use (never the tool itself):
# the TypeScript compiler, to compile generated types, and @octokit/openapi, GitHub's
# published REST description, as a large real-world OpenAPI document. They go into
# tests/tools/node_modules, which git ignores. Idempotent; needs npm.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dest="$here/tests/tools"
mkdir -p "$dest"
if [ -x "$dest/node_modules/.bin/tsc" ] && [ -d "$dest/node_modules/@octokit/openapi" ]; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "install-test-tools: npm is missing; run scripts/install-deps.sh" >&2
  exit 1
fi
cd "$dest"
[ -f package.json ] || echo '{"private": true}' > package.json
npm install --no-audit --no-fund --loglevel=error typescript@5 @octokit/openapi

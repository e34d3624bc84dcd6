#!/usr/bin/env bash
# The desktop pages in Debian's Chromium, against the brain double, plus the double's own tests.
# Needs the built front end (cd web && npm run build; or set DIST_APP) and the test
# packages (cd tests && npm ci). BRAIN_DELAY_MS=300 runs it all against a brain whose every
# answer comes that much later.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node --test --test-concurrency=1 tests/browser/ tests/brain/

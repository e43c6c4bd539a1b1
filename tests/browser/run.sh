#!/usr/bin/env bash
# Installs the npm packages of the browser tests when they are missing (this needs the registry,
# so it runs outside the namespace), then runs the tests in a network namespace of their own.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ ! -f "${here}/node_modules/playwright-core/package.json" ]; then
    npm ci --prefix "${here}" --no-audit --no-fund
fi
for tool in /usr/bin/chromium Xvfb xdotool /usr/bin/python3 node unshare ip; do
    if ! command -v "${tool}" >/dev/null; then
        echo "browser tests: ${tool} is missing (see .ci/packages)" >&2
        exit 1
    fi
done
cd "${here}"
exec unshare --net -- sh -c 'ip link set lo up && exec node --test --test-concurrency=1 touchpad.test.mjs served.test.mjs'

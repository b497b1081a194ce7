#!/usr/bin/env bash
# Starts the server. The server's start-up is not built yet, so for now
# this says so and ends successfully.
set -euo pipefail
echo "Pelorin: the server program is not built yet; nothing to run."

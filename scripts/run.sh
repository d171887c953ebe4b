#!/usr/bin/env bash
# Installs what is missing, builds and starts the server on the embedded SQLite database.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF
build/bin/brevilander --version

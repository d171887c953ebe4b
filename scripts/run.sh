#!/usr/bin/env bash
# Installs what is missing, builds brevilander and runs it in the foreground (Ctrl+C stops it).
# Home folder (quorvel.ini, the database, html/, log/): $QUORVEL_HOME, else ./run. The first
# run writes quorvel.ini with Port=8080 and creates the database, printing the password of the
# administrator "admin" once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target brevilander
home=${QUORVEL_HOME:-$PWD/run}
mkdir -p "$home"
[ -e "$home/quorvel.ini" ] || printf '[Quorvel]\nPort=8080\n' >"$home/quorvel.ini"
build/bin/brevilander --home "$home" --init-db
exec build/bin/brevilander --home "$home"

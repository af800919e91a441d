#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through CTest.
root=$(cd "$(dirname "$0")" && pwd)
source "$root/scripts/setup.sh"

install_missing_packages
build_into build-test -DCMAKE_BUILD_TYPE=Debug -DPHOVA_SANITIZE=ON -DPHOVA_TESTS=ON
cd "$root/build-test"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"

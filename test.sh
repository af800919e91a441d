#!/usr/bin/env bash
# Installs what is missing (with the camera hosts the tests run), builds with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test through
# CTest, then builds the layers below the window with ThreadSanitizer and runs
# their tests again.
# Extra arguments go to both ctest runs.
root=$(cd "$(dirname "$0")" && pwd)
source "$root/scripts/setup.sh"

install_missing_packages "${packages[@]}" "${host_packages[@]}"
build_into build-test -DCMAKE_BUILD_TYPE=Debug -DPHOVA_SANITIZE=ON -DPHOVA_TESTS=ON
(cd "$root/build-test" && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@")

build_into build-tsan -DCMAKE_BUILD_TYPE=Debug -DPHOVA_SANITIZE_THREAD=ON -DPHOVA_TESTS=ON
(cd "$root/build-tsan" && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@")

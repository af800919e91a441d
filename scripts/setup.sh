# Sourced by run.sh and test.sh: installs the Debian packages the build needs
# when any is missing, then configures and builds into the given folder.
set -euo pipefail

packages=(cmake g++ ninja-build qt6-base-dev libjpeg-dev libgtest-dev fonts-dejavu-core)
# Other projects' camera hosts that the tests run against the simulated
# cameras (tests/hosts); only test.sh installs them.
host_packages=(gphoto2 sane-utils)

# install_missing_packages [package...]: the build's packages when none are
# named.
install_missing_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${packages[@]}")
  local missing=()
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build_into DIR [cmake options...]
build_into() {
  local dir=$1
  shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$root/$dir" --parallel "$(nproc)"
}

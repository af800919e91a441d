#!/usr/bin/env bash
# Builds the program and starts it against a simulated Kodak DC210 holding
# sample pictures, on a fresh demo profile in build/demo. The simulated camera
# stops when the program exits.
root=$(cd "$(dirname "$0")" && pwd)
source "$root/scripts/setup.sh"

install_missing_packages
build_into build -DCMAKE_BUILD_TYPE=Release -DPHOVA_TESTS=OFF

demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo/pictures"

# The camera paces its bytes at the line's bit rate, as a real one would.
exec {camera}< <(exec "$root/build/tools/camsim/camsim" --type "Kodak DC210" --pace)
camsim=$!
trap 'kill "$camsim" 2>/dev/null; wait "$camsim" 2>/dev/null' EXIT

# camsim prints the device to open on its first line.
if ! read -r -t 20 device <&"$camera" || [ -z "$device" ]; then
  echo "The simulated camera did not start." >&2
  exit 1
fi
cat <&"$camera" >"$demo/camsim.log" &

# Profile texts escape backslashes and double quotes.
quoted() {
  local text=${1//\\/\\\\}
  printf '"%s"' "${text//\"/\\\"}"
}

profile="$demo/phova.ini"
cat >"$profile" <<EOF
[Connection Settings]
COM Port = 1
BAUD Rate = 115200
Directory = $(quoted "$demo/pictures/")
Delete After Transfer = 0
Overwrite Duplicates = 1
Automatically Connect = 1
Timeout = 3
Extended Buffer = 0
Camera Type = 6
Advanced COM Port = 1
Advanced COM Port Name = $(quoted "$device")
EOF

echo "Simulated Kodak DC210 on $device; pictures are transferred into $demo/pictures"
"$root/build/phova" "/I=$profile"

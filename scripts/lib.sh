# Shared by scripts/run and scripts/test: package check, configure once, incremental build.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libpcap-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  iproute2 libcap2-bin zlib1g-dev ccache mold tshark
)

# Installs whichever of PACKAGES (plus any given) is missing; does nothing when all are there.
ensure_packages() {
  local missing=() package
  for package in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  # Standard output is left to the script's own result (scripts/package prints the package's
  # path there), so everything the installation says goes to standard error.
  {
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  } >&2
}

# build_tree DIR [cmake options...] [-- targets...]: configures DIR the first time or when the
# options changed, then builds only what changed (Ninja re-runs CMake by itself when a
# CMakeLists.txt changes).
build_tree() {
  local dir="$ROOT/$1"; shift
  local options=() targets=()
  while (($#)); do
    if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
    options+=("$1"); shift
  done
  local stamp="$dir/.kolvra-configured-with" wanted="${CXX:-} ${options[*]}"
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "${options[@]}"
    printf '%s' "$wanted" >"$stamp"
  fi
  if ((${#targets[@]})); then
    cmake --build "$dir" --target "${targets[@]}"
  else
    cmake --build "$dir"
  fi
}

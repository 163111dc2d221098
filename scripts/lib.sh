# Shared by scripts/run and scripts/test: installs what the build needs on a
# Debian machine (quietly when it is already there) and builds incrementally.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config ccache clang clang-format
  juce-modules-source liboscpack-dev libhidapi-dev libnlopt-cxx-dev libfftw3-dev libasound2-dev libjack-jackd2-dev jackd2
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev fonts-liberation
  xvfb xauth xdotool openbox imagemagick python3 python3-numpy python3-scipy help2man file
  qemu-system-x86 busybox-static udev
)
# What scripts/package and scripts/check-package need besides (ensure_packages "${package_tools[@]}").
package_tools=(dpkg-dev lintian desktop-file-utils appstream shared-mime-info man-db)
# What scripts/autoeq-reference.py needs besides to run AutoEq's optimiser (--autoeq DIR).
reference_tools=(python3-matplotlib python3-tabulate)

# ensure_packages [MORE PACKAGES...]: the build's packages and any given.
ensure_packages() {
  local missing=()
  for p in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build PRESET|DIR [cmake --build options...]: configures once from a preset of CMakePresets.json
# (default, asan, tsan, fuzz, release; a directory build-NAME takes preset NAME, any other
# directory the default) and then builds incrementally.
build() {
  local dir preset
  case "$1" in
    */*) dir="$1" ;;
    default) dir="$root/build" ;;
    *) dir="$root/build-$1" ;;
  esac
  shift
  case "$(basename "$dir")" in
    build-asan | build-tsan | build-fuzz | build-release) preset="${dir##*/build-}" ;;
    *) preset=default ;;
  esac
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=time_macros,include_file_mtime
  if [ ! -f "$dir/build.ninja" ]; then
    (cd "$root" && cmake --preset "$preset" -B "$dir" >/dev/null)
  fi
  cmake --build "$dir" -j "$(nproc)" "$@"
}

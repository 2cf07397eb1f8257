# Shared by the scripts: install missing Debian packages, printing what is installed.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

BUILD_PACKAGES="g++ cmake ninja-build pkg-config libzip-dev libdeflate-dev qt6-base-dev libcli11-dev nlohmann-json3-dev libpng-dev libstb-dev libsquish-dev"
TEST_PACKAGES="libgtest-dev libgmock-dev zip unzip 7zip imagemagick python3 python3-pil clang-format"
BENCH_PACKAGES="libbenchmark-dev python3 python3-pil zip unzip libdeflate-tools"
# scripts/package: dpkg-shlibdeps (in dpkg-dev) finds the .deb's Depends, gzip compresses the manual pages
# and the changelog, lintian checks the package.
PACKAGE_PACKAGES="dpkg-dev file gzip lintian"
# The Windows cross build (scripts/windows): mingw-w64, wine to run its programs (Xvfb and xdotool for the
# window, DejaVu for its tests, wine's own fonts for its pictures), the host Qt whose tools build the Qt for
# Windows, the tools that unpack and build Debian's source packages, and the header-only and GoogleTest
# sources it compiles for Windows.
WINDOWS_PACKAGES="mingw-w64 wine wine64 cmake ninja-build make dpkg-dev pkg-config python3 python3-pil googletest libcli11-dev nlohmann-json3-dev libstb-dev zip unzip 7zip imagemagick qt6-base-dev xvfb xdotool fonts-dejavu-core fonts-wine"
# clang and its libFuzzer/sanitizer runtimes (llvm-14 for the symbolizer of the reports); no Qt.
FUZZ_PACKAGES="clang libclang-rt-14-dev llvm-14 cmake ninja-build pkg-config libzip-dev libdeflate-dev libpng-dev libstb-dev libsquish-dev"

ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing Debian packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
        "${sudo[@]}" apt-get update
        "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

jobs() {
    nproc 2>/dev/null || echo 2
}

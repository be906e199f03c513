# Installs the Debian packages the build and the tests need, only those missing.
# Sourced by scripts/run and scripts/test.

KESTRUNE_PACKAGES=(
    g++ cmake ninja-build pkg-config
    zlib1g-dev libdeflate-dev libglfw3-dev liblua5.2-dev libpugixml-dev libopenal-dev libgl-dev libgl1-mesa-dri
    libgtest-dev libgmock-dev libbenchmark-dev
    libx11-dev xvfb xauth zip
    clang libclang-rt-14-dev
)

# Only bench/run.sh needs these: the tools the zip reads and the HCA decoder are measured
# against, and the instruction counter.
KESTRUNE_BENCH_PACKAGES=(libarchive-tools unzip time ffmpeg valgrind)

# Installs the missing ones of the packages named, by default the build's and the tests'.
kestrune_install_deps() {
    local missing=()
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${KESTRUNE_PACKAGES[@]}")
    for p in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

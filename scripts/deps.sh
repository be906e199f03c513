# Installs the Debian packages the build and the tests need, only those missing.
# Sourced by scripts/run and scripts/test.

KESTRUNE_PACKAGES=(
    g++ cmake ninja-build pkg-config
    zlib1g-dev libdeflate-dev libglfw3-dev liblua5.2-dev libpugixml-dev libopenal-dev libgl-dev libgl1-mesa-dri
    libgtest-dev libgmock-dev libbenchmark-dev
    libx11-dev xvfb xauth zip
    clang libclang-rt-14-dev
)

kestrune_install_deps() {
    local missing=()
    for p in "${KESTRUNE_PACKAGES[@]}"; do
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

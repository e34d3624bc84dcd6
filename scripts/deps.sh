#!/usr/bin/env bash
# Installs what the project needs when it is missing: Debian packages, then npm packages.
# Idempotent, and quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake pkg-config
  libboost1.81-dev libboost-url1.81-dev nlohmann-json3-dev libssl-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev libglib2.0-dev
  libgtk-layer-shell-dev
  libturbojpeg0-dev libspng-dev libdeflate-dev zlib1g-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs npm python3 python3-dbus python3-gi
  xvfb xauth dbus dbus-x11 x11-utils xdotool imagemagick openbox openssl dunst xfwm4 xfce4-panel
  picom sway grim trayer xdg-desktop-portal xdg-desktop-portal-kde
  chromium chromium-headless-shell
)
# `scripts/deps.sh fuzz`: also clang's libFuzzer and the symbolizer for its reports (make fuzz).
FUZZ=0
if [ "${1:-}" = fuzz ]; then
  FUZZ=1
  DEBIAN_PACKAGES+=(clang libclang-rt-dev llvm)
fi

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  # node and npm may come from elsewhere on this machine; don't ask Debian for them then.
  filtered=()
  for p in "${missing[@]}"; do
    case "$p" in
      nodejs) command -v node >/dev/null || filtered+=("$p") ;;
      npm) command -v npm >/dev/null || filtered+=("$p") ;;
      *) filtered+=("$p") ;;
    esac
  done
  if [ ${#filtered[@]} -gt 0 ]; then
    echo "deps: installing ${filtered[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${filtered[@]}" >/dev/null
  fi
fi

[ "$FUZZ" -eq 0 ] || exit 0

# npm packages, reinstalled only when the lock file changed.
npm_install() {
  local dir=$1
  [ -f "$dir/package-lock.json" ] || return 0
  local stamp="$dir/node_modules/.deps-stamp"
  local sum
  sum=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
    echo "deps: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    echo "$sum" > "$stamp"
  fi
}
npm_install web
npm_install tests

# Shared by the scripts: the source root, the compiler cache and the headless environment.
VY_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# ccache keys on paths relative to the source root, so a clone in another folder hits the
# cache of this one.
vy_ccache_env() {
  export CCACHE_BASEDIR=$VY_ROOT
  export CCACHE_NOHASHDIR=1
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
  # The test programs' precompiled header: ccache may cache it and the files that use it.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros,include_file_mtime,include_file_ctime
}

# The environment of tests: a private home, no display, no sound device, no session bus.
vy_headless_env() {
  local build=$1
  export HOME=$build/test-home
  export XDG_RUNTIME_DIR=$build/run
  export XDG_CONFIG_HOME=$build/test-home/.config
  export MESA_SHADER_CACHE_DISABLE=true
  export SDL_VIDEODRIVER=offscreen
  export SDL_AUDIODRIVER=dummy
  export ALSOFT_DRIVERS=null
  export DBUS_SESSION_BUS_ADDRESS=disabled:
  export LP_NUM_THREADS=2
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# vy_configure <build dir> [cmake arguments...]
vy_configure() {
  local build=$1; shift
  cmake -S "$VY_ROOT" -B "$build" -G Ninja -Wno-dev "$@" >/dev/null
}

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
  # The test processes of this build share one cache of the GL driver's compiled shaders
  # (tests/Support/TestEnvironment.cpp turns it on for them and the programs they start).
  export VY_TEST_SHADER_CACHE=$build/shader-cache
  export SDL_VIDEODRIVER=offscreen
  export SDL_AUDIODRIVER=dummy
  export ALSOFT_DRIVERS=null
  export DBUS_SESSION_BUS_ADDRESS=disabled:
  export LP_NUM_THREADS=2
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# vy_child_cpu: the processor time in seconds (user and system) of the finished processes this
# shell waited for, with theirs (the script's own shell even when called in a subshell). A
# process whose parent ended first counts only where it is reaped: see vy_exec_reaper.
vy_child_cpu() {
  awk -v tick="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.1f", ($14 + $15) / tick }' \
    "/proc/$$/stat"
}

# vy_exec_reaper <command> [arguments...]: runs the command in place of this shell (the same
# process), made the reaper of the orphans among its descendants: a process whose parent ends
# first is handed to it instead of to the system's first process, and a shell waits for such a
# child as for its own, so the child's processor time adds to the shell's children's time
# (vy_child_cpu) like every other. The linker (mold) forks: its child does the link, and the
# mold that the build started returns once the output is written, leaving the child to end
# alone. The setting lasts across exec and is not inherited by forked children. (prctl is
# system call 157 on x86-64; if the kernel refuses it, the command runs without the setting.)
vy_exec_reaper() {
  exec perl -e 'syscall(157, 36, 1, 0, 0, 0) == 0 or warn "prctl(PR_SET_CHILD_SUBREAPER): $!\n";
    exec { $ARGV[0] } @ARGV or die "$ARGV[0]: $!\n"' -- "$@"
}

# vy_configure <build dir> [cmake arguments...]
# A build folder made with another C++ compiler than -DCMAKE_CXX_COMPILER names starts afresh
# (CMake cannot switch the compiler of a configured folder).
vy_configure() {
  local build=$1; shift
  local arg wanted= cached=
  for arg in "$@"; do
    case $arg in -DCMAKE_CXX_COMPILER=*) wanted=${arg#*=} ;; esac
  done
  if [[ -n $wanted && -f $build/CMakeCache.txt ]]; then
    cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
    if [[ -n $cached && $(basename "$cached") != "$(basename "$wanted")" ]]; then
      echo "configure: $build was made with $(basename "$cached"), now $(basename "$wanted"): starting afresh"
      rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
  fi
  cmake -S "$VY_ROOT" -B "$build" -G Ninja -Wno-dev "$@" >/dev/null
}

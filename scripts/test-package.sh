#!/usr/bin/env bash
# Checks the three ways to install Tonwerk as a user would take them, on the normal build:
#   1. a user's configure (no tests, no benchmarks) needs neither GoogleTest nor Google Benchmark;
#   2. cmake --install into a temporary prefix, moved elsewhere and used from another folder;
#   3. the Debian package from cpack, installed with apt-get, used, and removed again;
#   4. luarocks make into a local tree.
# Each installed tree must play the example into a WAV file with its tonwerk and from lua5.1
# and luajit through require "tonwerk", and hold no path of this machine's build.
#
#   scripts/test-package.sh [BUILD_DIR]    default build/ (scripts/test.sh builds it)
# The Debian step needs root or sudo; it is skipped, with a note, when neither is there.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$PWD"
build_dir="$(cd "${1:-build}" && pwd)"
work="$(mktemp -d /tmp/tonwerk-package.XXXXXX)"
package_installed=""

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then as_root=(sudo); else as_root=(none); fi
fi

cleanup() {
  if [ -n "$package_installed" ]; then "${as_root[@]}" apt-get purge -y -q tonwerk >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "test-package: FAILED: $*" >&2; exit 1; }
step() { echo "test-package: $*" >&2; }

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
[ -n "$version" ] || fail "no project version in $build_dir/CMakeCache.txt"
rockspec="tonwerk-$version-1.rockspec"
[ -f "$rockspec" ] || fail "the rockspec for version $version is $rockspec, and it is missing"
grep -q "^version = \"$version-1\"$" "$rockspec" || fail "$rockspec does not say version $version-1"

# check_tree NAME TONWERK LIBDIR EXAMPLES: the installed tool, the modules of LIBDIR (LIBDIR/1.3/
# and LIBDIR/1.4/ beside the platform library), the pure-Lua module, which LUA_PATH (or Lua's
# default path) must find, and the installed example tree EXAMPLES (the folder that holds
# Assets). Runs from a folder of its own, never from the source tree.
check_tree() {
  local name="$1" tool="$2" libdir="$3"
  local examples="$4"
  local scratch="$work/$name-run"
  mkdir -p "$scratch"
  step "$name: checking $tool, $libdir"

  local files=("$tool" "$libdir/libtonwerk_platform.so" "$libdir/1.3/merrow_Tonwerk.so" "$libdir/1.4/merrow_Tonwerk.so")
  for file in "${files[@]}"; do
    [ -f "$file" ] || fail "$name: $file is missing"
    local runpath
    runpath="$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p;s/.*(RPATH).*\[\(.*\)\]/\1/p')"
    case "$runpath" in
      '' ) [ "$file" = "$libdir/libtonwerk_platform.so" ] || fail "$name: $file has no run path" ;;
      *) for entry in ${runpath//:/ }; do
           case "$entry" in '$ORIGIN'*) ;; *) fail "$name: $file has the run path entry $entry" ;; esac
         done ;;
    esac
    if strings -a "$file" | grep -qF -e "$source_dir" -e "$build_dir"; then
      fail "$name: $file holds a path of the build: $(strings -a "$file" | grep -F -e "$source_dir" -e "$build_dir" | head -1)"
    fi
  done
  for module in "$libdir/1.3/merrow_Tonwerk.so" "$libdir/1.4/merrow_Tonwerk.so"; do
    local exports
    # Besides the linker's own markers of the data's end.
    exports="$(nm -D --defined-only "$module" | awk '$3 !~ /^(__bss_start|_edata|_end)$/ {print $2, $3}' | sort | tr '\n' ' ')"
    [ "$exports" = "T merrow_ExistsSoundFile T merrow_GetMaxPlayIndex T merrow_GetNumOfPlayIndices T merrow_GetSoundFileNameOfSlot T merrow_PlaySingleSoundFile T merrow_PlaySoundFile " ] \
      || fail "$name: $module exports: $exports"
    # The modules use the Lua core of the process that loads them.
    if readelf -d "$module" | grep -q 'NEEDED.*liblua'; then fail "$name: $module links a Lua core"; fi
  done

  [ "$("$tool" --version)" = "tonwerk $version" ] || fail "$name: tonwerk --version says '$("$tool" --version)', not 'tonwerk $version'"

  # The schema lies beside the examples, and the installed example passes it.
  local schema="$examples/../tonwerk.xsd"
  [ -f "$schema" ] || fail "$name: $schema is missing"
  xmllint --noout --schema "$schema" "$examples/Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml" 2>/dev/null \
    || fail "$name: the installed example does not pass $schema"

  # The tool's conventions beside the example: its manual page, its completion, and the
  # documents a package carries.
  local share
  share="$(dirname "$(dirname "$examples")")"
  [ -f "$share/man/man1/tonwerk.1" ] || fail "$name: $share/man/man1/tonwerk.1 is missing"
  man -l "$share/man/man1/tonwerk.1" 2>/dev/null | grep -q "play-file" || fail "$name: the manual page does not render"
  [ -f "$share/bash-completion/completions/tonwerk" ] || fail "$name: the bash completion is missing"
  local completed
  completed="$(bash -c 'source "$1"; COMP_WORDS=("$2" pl); COMP_CWORD=1; _tonwerk; echo "${COMPREPLY[*]}"' \
    _ "$share/bash-completion/completions/tonwerk" "$tool")"
  [ "$completed" = "play-file play" ] || fail "$name: 'tonwerk pl' completes to '$completed'"
  for document in copyright changelog.gz; do
    [ -f "$share/doc/tonwerk/$document" ] || fail "$name: $share/doc/tonwerk/$document is missing"
  done

  # The tool plays the installed example into a WAV file: three phases of the horn.
  (cd "$scratch" && TONWERK_AUDIO_TRACE="$scratch/tool.trace" "$tool" play --root "$examples" --out "$scratch/horn.wav" Loco Horn Set1 0 \
     >"$scratch/tool.log" 2>&1) || { cat "$scratch/tool.log" >&2; fail "$name: tonwerk play failed"; }
  [ "$(grep -c ' start ' "$scratch/tool.trace")" = 3 ] || fail "$name: tonwerk play did not start the horn's three phases"
  [ "$(stat -c %s "$scratch/horn.wav")" -gt 44 ] || fail "$name: $scratch/horn.wav holds no samples"

  for interpreter in lua5.1 luajit; do
    # package.loadlib from a folder that is neither the tree's nor the source's.
    (cd "$scratch" && "$interpreter" -e "
      for _, release in ipairs({'1.3', '1.4'}) do
        for _, f in ipairs({'merrow_PlaySoundFile', 'merrow_PlaySingleSoundFile', 'merrow_ExistsSoundFile',
                            'merrow_GetNumOfPlayIndices', 'merrow_GetMaxPlayIndex', 'merrow_GetSoundFileNameOfSlot'}) do
          assert(package.loadlib('$libdir/' .. release .. '/merrow_Tonwerk.so', f))
        end
      end") || fail "$name: $interpreter cannot load the modules with package.loadlib"

    # require "tonwerk" answers from the example and plays it; the interpreter waits for the
    # engine's release in the trace, since the sound plays on a thread of this process.
    rm -f "$scratch/lua.trace"
    (cd "$examples" && TONWERK_AUDIO="wav:$scratch/lua.wav" TONWERK_AUDIO_TRACE="$scratch/lua.trace" "$interpreter" -e "
      local tw = require 'tonwerk'
      assert(tw.merrow_GetMaxPlayIndex('Loco', 'Horn', 'Set1') == 6, 'largest index')
      assert(tw.merrow_GetSoundFileNameOfSlot('Loco', 'Horn', 'Set1', 1) == 'bell.wav', 'name of sound 1')
      assert(select('#', tw.release('1.4').merrow_GetMaxPlayIndex('Loco', 'Horn', 'Set1')) == 0, 'release 1.4 answers nothing')
      assert(not pcall(tw.release, '2.0'), 'an unknown release fails')
      tw.release('1.4').merrow_PlaySoundFile('Loco', 'Horn', 'Set1', 1)
      for _ = 1, 300 do
        local trace = io.open('$scratch/lua.trace')
        local text = trace and trace:read('*a') or ''
        if trace then trace:close() end
        if text:find(' release ') then return end
        os.execute('sleep 0.1')
      end
      error('the bell did not end')" 2>"$scratch/lua.log") || { cat "$scratch/lua.log" >&2; fail "$name: $interpreter: require \"tonwerk\" did not play"; }
    grep -q ' end ' "$scratch/lua.trace" || fail "$name: $interpreter: nothing was played through require \"tonwerk\""
  done
}

step "a user's configure, without tests and benchmarks"
cmake -S "$source_dir" -B "$work/user-build" -DBUILD_TESTING=OFF -DTONWERK_BUILD_BENCHMARKS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/user-configure.log" 2>&1 \
  || { cat "$work/user-configure.log" >&2; fail "configuring without tests and benchmarks"; }

step "cmake --install"
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
# The tree works wherever it is: move it before using it.
mv "$work/prefix" "$work/moved-prefix"
(export LUA_PATH="$work/moved-prefix/share/lua/5.1/?.lua;;" &&
  check_tree install "$work/moved-prefix/bin/tonwerk" "$work/moved-prefix/lib/tonwerk" "$work/moved-prefix/share/tonwerk/examples")

step "the Debian package"
(cd "$build_dir" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$build_dir"/tonwerk_"$version"_*.deb)"
# A description in lines of its own (a CMake list would start them with ';'), no placeholder
# homepage, and the license that the rockspec and the README name.
if dpkg-deb -f "$deb" Description | grep -q '^ *;'; then fail "$deb: a line of the description begins with ';'"; fi
[ -z "$(dpkg-deb -f "$deb" Homepage)" ] || fail "$deb names the homepage $(dpkg-deb -f "$deb" Homepage)"
license="$(sed -n 's/^ *license = "\(.*\)",$/\1/p' "$rockspec")"
grep -q "^License: $license$" cmake/debian/copyright || fail "cmake/debian/copyright does not name the license $license"
grep -q "^Tonwerk is $(echo "$license" | tr 'A-Z' 'a-z') software" README.md || fail "README.md does not name the license $license"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in liblua5.1-0 libpugixml libvorbisfile3 libsnappy libsdl2-2.0-0; do
  case "$depends" in *"$library"*) ;; *) fail "$deb does not depend on $library: $depends" ;; esac
done
if [ "${as_root[*]}" = none ]; then
  step "SKIPPED installing $deb: neither root nor sudo"
elif dpkg-query -W -f='${Status}' tonwerk 2>/dev/null | grep -q "install ok installed"; then
  step "SKIPPED installing $deb: a tonwerk package is already installed, and stays"
else
  package_installed=yes
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; fail "apt-get install $deb"; }
  # Lua's default path finds /usr/share/lua/5.1/tonwerk.lua.
  (unset LUA_PATH LUA_CPATH && check_tree package /usr/bin/tonwerk /usr/lib/tonwerk /usr/share/tonwerk/examples)
  "${as_root[@]}" apt-get purge -y -q tonwerk >/dev/null
  package_installed=""
  [ ! -e /usr/bin/tonwerk ] && [ ! -e /usr/lib/tonwerk ] || fail "apt-get purge left files of tonwerk behind"
fi

step "luarocks make"
CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
  luarocks make --tree "$work/tree" "$rockspec" >"$work/luarocks.log" 2>&1 \
  || { cat "$work/luarocks.log" >&2; fail "luarocks make"; }
rock_examples="$(luarocks --tree "$work/tree" show --rock-dir tonwerk)/share/tonwerk/examples"
(eval "$(luarocks --tree "$work/tree" path)" &&
  check_tree luarocks "$work/tree/bin/tonwerk" "$work/tree/lib/lua/5.1/tonwerk" "$rock_examples")

step "all passed"

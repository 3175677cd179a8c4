#!/usr/bin/env bash
# Cross-builds Tonwerk for Windows, tests it under Wine and packs the zip.
#   scripts/build-windows.sh x64|x86 [STEP...]
# Steps, in this order by default: install deps build test pack.
#   install  the cross compilers and Wine (Debian packages), when missing
#   deps     Lua 5.1, pugixml, libogg, libvorbis, snappy, nettle and GoogleTest, cross-built
#            from Debian's own source packages into a cache outside the clone that later runs
#            reuse: ${XDG_CACHE_HOME:-$HOME/.cache}/tonwerk/windows/ARCH/KEY, where KEY follows
#            the source versions, the compiler and this script's recipe
#   build    cmake --preset windows-ARCH into build-windows-ARCH/
#   test     the tests under Wine (x64: every test program; x86: the tables run against both
#            modules), with a Wine prefix of the build folder's own
#   pack     the zip (CPack) in build-windows-ARCH/
# Environment: TONWERK_DEBIAN_MIRROR (default http://deb.debian.org/debian) for the source
# packages; TONWERK_TEST_REGEX narrows the tests to the CTest names that match.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

arch="${1:-}"
case "$arch" in
  x64) triple=x86_64-w64-mingw32; compiler_package=g++-mingw-w64-x86-64-posix ;;
  x86) triple=i686-w64-mingw32; compiler_package=g++-mingw-w64-i686-posix ;;
  *)
    echo "usage: scripts/build-windows.sh x64|x86 [install|deps|build|test|pack]..." >&2
    exit 2
    ;;
esac
shift
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(install deps build test pack)
wants() {
  local step
  for step in "${steps[@]}"; do [ "$step" = "$1" ] && return 0; done
  return 1
}

# What a change of the recipe below must change, so that an old cache is not taken for new.
recipe=6
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/tonwerk/windows"
mirror="${TONWERK_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
sources=(lua5.1 pugixml libogg libvorbis snappy nettle googletest)
build_dir="$root/build-windows-$arch"

say() { echo "build-windows: $*" >&2; }

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then as_root=(sudo); fi
fi

install_packages() {
  local packages=(
    "$compiler_package" cmake ninja-build make pkg-config dpkg-dev xz-utils
    wine wine64
    lua5.1  # runs the comparison with the Linux build
    # the device test's private sound server and its recorder
    pulseaudio pulseaudio-utils
  )
  # 32-bit programs need Wine's i386 half, which needs the architecture.
  if [ "$arch" = x86 ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      say "adding the i386 architecture for wine32"
      "${as_root[@]}" dpkg --add-architecture i386
      "${as_root[@]}" apt-get update -q
    fi
    packages+=(wine32:i386)
  fi
  local missing=() package
  for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=900 "${missing[@]}"
}

# An apt configuration of our own: a deb-src entry, its own lists and cache, so that the
# system's sources stay as they are.
apt_dir="$cache_root/apt"
apt_setup() {
  local codename
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  local list="deb-src [signed-by=$keyring] $mirror $codename main"$'\n'
  list+="deb-src [signed-by=$keyring] $mirror $codename-updates main"$'\n'
  printf '%s' "$list" >"$apt_dir/sources.list.new"
  if ! cmp -s "$apt_dir/sources.list.new" "$apt_dir/sources.list"; then
    mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
    rm -f "$apt_dir/updated"
  else
    rm -f "$apt_dir/sources.list.new"
  fi
  cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "root";
EOF
  export APT_CONFIG="$apt_dir/apt.conf"
  # The lists are read again once a day at most.
  if [ ! -e "$apt_dir/updated" ] || [ -n "$(find "$apt_dir/updated" -mmin +1440)" ]; then
    say "reading the source lists"
    apt-get update -q >/dev/null
    touch "$apt_dir/updated"
  fi
}

source_version() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -n 1
}

# Fetches and unpacks one source package once; prints its folder.
fetch_source() {
  local name="$1" version="$2"
  local folder="$cache_root/sources/${name}_${version}"
  if [ ! -e "$folder/.unpacked" ]; then
    rm -rf "$folder"
    mkdir -p "$folder"
    (cd "$folder" && apt-get source -q --only-source "$name=$version" >/dev/null 2>"$folder/.log") || {
      cat "$folder/.log" >&2
      return 1
    }
    touch "$folder/.unpacked"
  fi
  find "$folder" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

cmake_dep() {
  local name="$1" source="$2"
  shift 2
  local work="$deps_work/$name"
  rm -rf "$work"
  cmake -S "$source" -B "$work" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-windows-$arch.cmake" \
    -DTONWERK_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >"$work.log" 2>&1 || {
    cat "$work.log" >&2
    return 1
  }
  cmake --build "$work" -j "$jobs" >>"$work.log" 2>&1 && cmake --install "$work" >>"$work.log" 2>&1 || {
    tail -n 40 "$work.log" >&2
    return 1
  }
}

# Lua 5.1 by hand from its sources: lua51.dll with its import library and the stock lua.exe,
# as Lua for Windows ships them, and a static liblua51.a for programs that carry their own core.
build_lua() {
  local source="$1/src" work="$deps_work/lua"
  rm -rf "$work"
  mkdir -p "$work/dll" "$work/static" "$prefix/bin" "$prefix/lib" "$prefix/include" "$prefix/lib/pkgconfig"
  local files=(lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate lstring
    ltable ltm lundump lvm lzio lauxlib lbaselib ldblib liolib lmathlib loslib ltablib lstrlib
    loadlib linit)
  local file
  for file in "${files[@]}"; do
    echo "$cc -O2 -DLUA_BUILD_AS_DLL -c $source/$file.c -o $work/dll/$file.o"
    echo "$cc -O2 -c $source/$file.c -o $work/static/$file.o"
  done | xargs -P "$jobs" -I{} sh -c '{}'
  "$cc" -shared -s -static-libgcc -o "$prefix/bin/lua51.dll" "$work"/dll/*.o \
    -Wl,--out-implib,"$prefix/lib/liblua51.dll.a"
  rm -f "$prefix/lib/liblua51.a"
  "$triple-ar" rcs "$prefix/lib/liblua51.a" "$work"/static/*.o
  "$cc" -O2 -s -static-libgcc -DLUA_BUILD_AS_DLL -o "$prefix/bin/lua.exe" "$source/lua.c" \
    -L"$prefix/lib" -llua51.dll
  cp "$source"/lua.h "$source"/luaconf.h "$source"/lualib.h "$source"/lauxlib.h "$prefix/include/"
  cp "$1/etc/lua.hpp" "$prefix/include/" 2>/dev/null || true
  cat >"$prefix/lib/pkgconfig/lua5.1.pc" <<EOF
prefix=$prefix
Name: Lua
Description: Lua 5.1, static core
Version: ${versions[lua5.1]%%-*}
Libs: -L\${prefix}/lib -llua51
Cflags: -I\${prefix}/include
EOF
}

# nettle for its hashes only: no public-key half (which needs GMP), no assembler (which needs m4).
build_nettle() {
  local source="$1" work="$deps_work/nettle"
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && "$source/configure" --host="$triple" --prefix="$prefix" --disable-shared --enable-static \
    --disable-public-key --disable-assembler --disable-documentation --disable-openssl --disable-fat \
    CFLAGS="-O2" >"$work.log" 2>&1 &&
    make -j "$jobs" libnettle.a >>"$work.log" 2>&1) || {
    tail -n 40 "$work.log" >&2
    return 1
  }
  # By hand: nettle's install rules would run autoheader on the unpacked source.
  mkdir -p "$prefix/include/nettle" "$prefix/lib/pkgconfig"
  cp "$work/libnettle.a" "$prefix/lib/"
  cp "$source"/*.h "$work/version.h" "$prefix/include/nettle/"
  cp "$work/nettle.pc" "$prefix/lib/pkgconfig/"
}

build_deps() {
  apt_setup
  declare -gA versions
  local name key_text=""
  for name in "${sources[@]}"; do
    versions[$name]="$(source_version "$name")"
    if [ -z "${versions[$name]}" ]; then
      say "no source package $name in $mirror"
      return 1
    fi
    key_text+="$name=${versions[$name]} "
  done
  cc="$triple-gcc-posix"
  key_text+="recipe=$recipe compiler=$("$cc" -dumpfullversion)"
  local key
  key="$(printf '%s' "$key_text" | sha256sum | cut -c1-16)"
  prefix="$cache_root/$arch/$key"
  if [ -e "$prefix/.complete" ]; then
    say "dependencies from the cache: $prefix"
    touch "$prefix"  # in use: kept by the runs of other versions
    return 0
  fi
  say "cross-building the dependencies into $prefix ($key_text)"
  local started=$SECONDS
  rm -rf "$prefix"
  mkdir -p "$prefix"
  deps_work="$cache_root/$arch/work-$key"
  mkdir -p "$deps_work"
  declare -A folder
  for name in "${sources[@]}"; do
    folder[$name]="$(fetch_source "$name" "${versions[$name]}")"
  done
  build_lua "${folder[lua5.1]}"
  cmake_dep pugixml "${folder[pugixml]}" -DPUGIXML_BUILD_TESTS=OFF
  cmake_dep libogg "${folder[libogg]}" -DINSTALL_DOCS=OFF
  cmake_dep libvorbis "${folder[libvorbis]}" -DCMAKE_PREFIX_PATH="$prefix"
  # Debian's snappy adds its static library beside the shared one; only the static one stays.
  cmake_dep snappy "${folder[snappy]}" -DBUILD_SHARED_LIBS=ON -DSNAPPY_BUILD_TESTS=OFF \
    -DSNAPPY_BUILD_BENCHMARKS=OFF
  rm -f "$prefix"/lib/libsnappy.dll.a "$prefix"/bin/libsnappy.dll
  [ -e "$prefix/lib/pkgconfig/snappy.pc" ] || printf '%s\n' "prefix=$prefix" "Name: snappy" \
    "Description: snappy, static" "Version: ${versions[snappy]%%-*}" \
    'Libs: -L${prefix}/lib -lsnappy' 'Cflags: -I${prefix}/include' >"$prefix/lib/pkgconfig/snappy.pc"
  build_nettle "${folder[nettle]}"
  cmake_dep googletest "${folder[googletest]}" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON
  rm -rf "$deps_work"
  printf '%s\n' "$key_text" >"$prefix/.complete"
  # Builds of other versions go once no build has used them for a week: clones of other
  # branches on the same machine may still need theirs.
  local other
  for other in "$cache_root/$arch"/*; do
    [ "$other" = "$prefix" ] && continue
    if [ -z "$(find "$other" -maxdepth 0 -mtime -7)" ]; then rm -rf "$other"; fi
  done
  say "dependencies built in $((SECONDS - started))s"
}

# Finds the cached dependencies without building (for the steps after deps in a later run).
# Several clones (worktrees) may share the cache: one build of the dependencies at a time for
# an architecture, and the others then take what it left.
find_deps() {
  [ -n "${prefix:-}" ] && return 0
  mkdir -p "$cache_root"
  exec 9>"$cache_root/$arch.lock"
  flock 9
  build_deps
  flock -u 9
}

# Wine with a prefix of the build folder's own, no display and no debug chatter. The prefix is
# Wine's default (64-bit), which runs 32-bit programs too; the build makes it when it first
# runs a program (cmake/Dependencies.cmake gives the same settings).
wine_setup() {
  export WINEPREFIX="$build_dir/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    say "creating the Wine prefix $WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w 2>/dev/null || true
  fi
}

if wants install; then install_packages; fi
if wants deps || wants build; then find_deps; fi
export TONWERK_WINDOWS_DEPS="${prefix:-}"

if wants build; then
  started=$SECONDS
  # A build folder configured with other dependencies holds their paths in its cache (found
  # libraries, pkg-config's results): it starts its configuration afresh.
  stamp="$build_dir/.dependencies"
  if [ -e "$build_dir/CMakeCache.txt" ] && [ "$(cat "$stamp" 2>/dev/null)" != "$prefix" ]; then
    say "other dependencies than before: configuring $build_dir afresh"
    rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
  fi
  cmake --preset "windows-$arch" >/dev/null
  printf '%s\n' "$prefix" >"$stamp"
  cmake --build --preset "windows-$arch"
  say "built in $((SECONDS - started))s"
fi
if wants test; then
  wine_setup
  regex=()
  [ -n "${TONWERK_TEST_REGEX:-}" ] && regex=(-R "$TONWERK_TEST_REGEX")
  status=0
  ctest --preset "windows-$arch" "${regex[@]}" || status=$?
  wineserver -k 2>/dev/null || true
  [ "$status" -eq 0 ] || exit "$status"
fi
if wants pack; then
  (cd "$build_dir" && cpack -G ZIP >/dev/null)
  ls "$build_dir"/*.zip
fi

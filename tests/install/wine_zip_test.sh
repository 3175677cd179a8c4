#!/usr/bin/env bash
# The Windows zip as a user gets it: packed from the build, unpacked into a fresh folder, moved
# elsewhere (a folder with a blank in its name), and used from there under Wine: tonwerk.exe
# plays the example into --out (the same frames as the build's own tool), checks it, and the
# stock lua.exe finds both releases through require "tonwerk".
#   wine_zip_test.sh WINE BUILD_FOLDER ZIP_NAME LUA_EXE BUILD_TOOL WORK_FOLDER
set -euo pipefail
wine="$1" build="$2" zip_name="$3" lua="$4" build_tool="$5" work="$6"
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
export WINEDEBUG=-all TONWERK_MESSAGE_BOXES=stderr TONWERK_AUDIO=null
unset DISPLAY

rm -rf "$work"
mkdir -p "$work/pack" "$work/unpacked" "$work/moved elsewhere"
cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(tail -n 20 "$work/cpack.log")"
zip="$work/pack/$zip_name"
[ -f "$zip" ] || fail "no $zip_name among: $(ls "$work/pack")"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
for file in bin/tonwerk.exe lib/tonwerk/1.3/merrow_Tonwerk.dll lib/tonwerk/1.4/merrow_Tonwerk.dll \
  share/lua/5.1/tonwerk.lua share/tonwerk/examples/horn.lua \
  share/tonwerk/examples/Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml \
  share/tonwerk/examples/Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/horn_main.wav \
  share/tonwerk/examples/Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/horn_post.ogg \
  share/doc/tonwerk/README.md share/doc/tonwerk/content-authors.md share/doc/tonwerk/scripting.md; do
  [ -f "$work/unpacked/$file" ] || fail "the zip holds no $file"
done
mv "$work/unpacked" "$work/moved elsewhere/tonwerk"
tree="$work/moved elsewhere/tonwerk"
rm -rf "$work/unpacked"
examples="$tree/share/tonwerk/examples"
windows() { winepath -w "$1" 2>/dev/null; }

echo "1. the moved tonwerk.exe plays the example into --out"
(cd "$work" && "$wine" "$tree/bin/tonwerk.exe" play --root "$(windows "$examples")" --out "$(windows "$work/moved.wav")" \
  Loco Horn Set1 0) >"$work/play.out" 2>&1 || fail "play: $(cat "$work/play.out")"
(cd "$work" && "$wine" "$build_tool" play --root "$(windows "$examples")" --out "$(windows "$work/built.wav")" \
  Loco Horn Set1 0) >"$work/built.out" 2>&1 || fail "the build's tool: $(cat "$work/built.out")"
[ "$(stat -c %s "$work/moved.wav")" -gt 44 ] || fail "the moved tool wrote no frames: $(cat "$work/play.out")"
cmp -s "$work/moved.wav" "$work/built.wav" || fail "the moved tool's horn differs from the build's"

echo "2. the moved tonwerk.exe checks the example, from inside its folder with a Windows path"
(cd "$examples" && "$wine" "$tree/bin/tonwerk.exe" check 'Assets\Merrow\Tonwerk\Tonwerk\Loco\Horn\Set1.xml') \
  >"$work/check.out" 2>&1 || fail "check: $(cat "$work/check.out")"
grep -q "Everything plays in release 1.3 and 1.4." "$work/check.out" || fail "check: $(cat "$work/check.out")"

echo "3. the stock lua.exe requires tonwerk from the moved tree"
cat >"$work/require.lua" <<'EOF'
package.path = arg[1] .. "\\share\\lua\\5.1\\?.lua;" .. package.path
local tw = require "tonwerk"
print(tw.merrow_GetMaxPlayIndex("Loco", "Horn", "Set1"))
print(tw.merrow_GetSoundFileNameOfSlot("Loco", "Horn", "Set1", 1))
local tw14 = tw.release "1.4"
print(type(tw14.merrow_PlaySoundFile), tw14 ~= tw)
EOF
(cd "$examples" && "$wine" "$lua" "$(windows "$work/require.lua")" "$(windows "$tree")") >"$work/require.out" 2>&1 ||
  fail "lua.exe: $(cat "$work/require.out")"
expected=$'6\nbell.wav\nfunction\ttrue'
[ "$(tr -d '\r' <"$work/require.out")" = "$expected" ] ||
  fail "lua.exe printed [$(cat "$work/require.out")], not [$expected]"
echo "passed"

-- The Windows modules in the stock Windows lua.exe (under Wine) against the Linux modules in
-- the stock lua5.1: the same request on the same example tree must answer the four queries
-- alike and leave a wav: capture with the same frames, each sample within 2 of the Linux one.
-- Then the same for the host tool's subcommands that need no device.
-- Run by the build machine's lua5.1:
--   lua5.1 windows_capture_check.lua LINUX_BUILD WINDOWS_BUILD WINDOWS_LUA WORK WINE...
-- LINUX_BUILD is a Linux build tree (build/), WINDOWS_BUILD the Windows one, WINDOWS_LUA its
-- lua.exe, WORK an empty folder for the captures; WINE... runs a Windows program.

local linuxBuild, windowsBuild, windowsLua, work = arg[1], arg[2], arg[3], arg[4]
local wine = {}
for i = 5, #arg do wine[#wine + 1] = arg[i] end
assert(linuxBuild and windowsBuild and windowsLua and work and #wine > 0, "usage: see the file's head")

local failures = 0
local function fail(text)
  failures = failures + 1
  io.stderr:write("FAILED: ", text, "\n")
end

local function quote(text) return "'" .. string.gsub(text, "'", "'\\''") .. "'" end

local function readAll(path)
  local file = io.open(path, "rb")
  if not file then return nil end
  local text = file:read("*a")
  file:close()
  return text
end

local function write(path, text)
  local file = assert(io.open(path, "wb"))
  file:write(text)
  file:close()
end

local examples = linuxBuild .. "/examples"
if not readAll(linuxBuild .. "/lua/tonwerk.lua") or not readAll(examples .. "/Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Set1.xml") then
  io.stderr:write("FAILED: no Linux build with its example tree in ", linuxBuild,
                  " (scripts/test.sh makes it; TONWERK_LINUX_BUILD names another)\n")
  os.exit(1)
end

-- The request, as a script sees it: the four queries, then the horn (three phases that join),
-- then a wait until every engine has been released and a while has passed.
local request = [[
local tw = require("tonwerk").release(RELEASE)
print("exists", tw.merrow_ExistsSoundFile("Loco", "Horn", "Set1"))
print("count", tw.merrow_GetNumOfPlayIndices("Loco", "Horn", "Set1"))
local max = tw.merrow_GetMaxPlayIndex("Loco", "Horn", "Set1")
print("max", max)
for slot = 0, (max or 0) + 1 do
  print("slot", slot, tw.merrow_GetSoundFileNameOfSlot("Loco", "Horn", "Set1", slot))
end
print("play", select("#", tw.merrow_PlaySoundFile("Loco", "Horn", "Set1", 0)))
local function count(kind)
  local file = io.open(TRACE, "rb")
  if not file then return 0 end
  local n = 0
  for line in file:lines() do
    if string.match(line, "^%d+ " .. kind .. " ") then n = n + 1 end
  end
  file:close()
  return n
end
local function pause(seconds)
  if package.config:sub(1, 1) == "\\" then
    local deadline = os.clock() + seconds
    repeat until os.clock() >= deadline
  else
    os.execute("sleep " .. seconds)
  end
end
local deadline, stable = os.time() + 60, 0
while stable < 5 do
  if os.time() > deadline then error("the horn did not end") end
  pause(0.1)
  if count("engine") > 0 and count("release") >= count("engine") then stable = stable + 1 else stable = 0 end
end
]]

-- Runs the request for a release on one platform; gives what it printed, the capture and the trace.
local function run(platform, release)
  local name = work .. "/" .. platform .. "-" .. release
  local drive = platform == "windows" and "Z:" or ""
  local script = name .. ".lua"
  write(script, "local RELEASE = " .. string.format("%q", release) .. "\nlocal TRACE = " ..
        string.format("%q", drive .. name .. ".trace") .. "\n" .. request)
  os.remove(name .. ".wav")
  os.remove(name .. ".trace")
  local environment = "TONWERK_AUDIO=" .. quote("wav:" .. drive .. name .. ".wav") ..
                      " TONWERK_AUDIO_TRACE=" .. quote(drive .. name .. ".trace") ..
                      " TONWERK_MESSAGE_BOXES=stderr"
  local command
  if platform == "windows" then
    local wineCommand = {}
    for _, part in ipairs(wine) do wineCommand[#wineCommand + 1] = quote(part) end
    command = "cd " .. quote(examples) .. " && env " .. environment .. " LUA_PATH=" ..
              quote("Z:" .. windowsBuild .. "/lua/?.lua") .. " " .. table.concat(wineCommand, " ") ..
              " " .. quote(windowsLua) .. " " .. quote("Z:" .. script)
  else
    command = "cd " .. quote(examples) .. " && env " .. environment .. " LUA_PATH=" ..
              quote(linuxBuild .. "/lua/?.lua") .. " lua5.1 " .. quote(script)
  end
  local ok = os.execute(command .. " >" .. quote(name .. ".out") .. " 2>" .. quote(name .. ".err"))
  local out = string.gsub(readAll(name .. ".out") or "", "\r\n", "\n")
  if ok ~= 0 and ok ~= true then
    fail(platform .. " " .. release .. ": the request failed:\n" .. out .. (readAll(name .. ".err") or ""))
  end
  return {out = out, wav = readAll(name .. ".wav") or "", trace = readAll(name .. ".trace") or "",
          err = string.gsub(readAll(name .. ".err") or "", "\r\n", "\n")}
end

local function u32(text, at)
  local a, b, c, d = string.byte(text, at, at + 3)
  return a + b * 256 + c * 65536 + d * 16777216
end

-- The samples of a capture (16-bit, 48 kHz stereo, as the wav: output writes it).
local function samples(wav, what)
  if #wav < 44 or string.sub(wav, 1, 4) ~= "RIFF" or string.sub(wav, 37, 40) ~= "data" then
    fail(what .. ": no capture")
    return ""
  end
  return string.sub(wav, 45, 44 + u32(wav, 41))
end

-- The format of each voice and the size of each submitted buffer, in order.
local function voices(trace)
  local list = {}
  for line in string.gmatch(trace, "[^\n]+") do
    local kind, rest = string.match(line, "^%d+ (%a+) (.*)$")
    if kind == "voice" then
      list[#list + 1] = "voice " .. string.gsub(rest, "^%d+ %d+ ", "")
    elseif kind == "submit" then
      list[#list + 1] = "submit " .. string.match(rest, "^%d+ (%d+)")
    end
  end
  return table.concat(list, "\n")
end

-- Every occurrence of the plain text from in text, replaced by to.
local function replace(text, from, to)
  local result, at = {}, 1
  while true do
    local first, last = string.find(text, from, at, true)
    if not first then break end
    result[#result + 1] = string.sub(text, at, first - 1) .. to
    at = last + 1
  end
  return table.concat(result) .. string.sub(text, at)
end

local function sameFrames(what, linuxWav, windowsWav)
  local a, b = samples(linuxWav or "", what .. " on Linux"), samples(windowsWav or "", what .. " on Windows")
  if #a == 0 then
    fail(what .. ": the Linux capture holds no frames")
    return
  end
  if #a ~= #b then
    fail(string.format("%s: %d frames on Windows, %d on Linux", what, #b / 4, #a / 4))
    return
  end
  local worst, at = 0, nil
  for i = 1, #a - 1, 2 do
    local x1, x2 = string.byte(a, i, i + 1)
    local y1, y2 = string.byte(b, i, i + 1)
    local x, y = x1 + x2 * 256, y1 + y2 * 256
    if x >= 32768 then x = x - 65536 end
    if y >= 32768 then y = y - 65536 end
    local difference = math.abs(x - y)
    if difference > worst then worst, at = difference, (i - 1) / 4 end
  end
  if worst > 2 then fail(string.format("%s: frame %d differs by %d from the Linux capture", what, at, worst)) end
  print(string.format("%s: %d frames, the largest difference %d", what, #a / 4, worst))
end

for _, release in ipairs({"1.3", "1.4"}) do
  local linux = run("linux", release)
  local windows = run("windows", release)
  local what = "release " .. release
  if windows.out ~= linux.out then
    fail(what .. ": the script printed\n" .. windows.out .. "on Windows, and on Linux\n" .. linux.out)
  end
  if windows.err ~= linux.err then
    fail(what .. ": message boxes\n" .. windows.err .. "on Windows, and on Linux\n" .. linux.err)
  end
  if voices(windows.trace) ~= voices(linux.trace) then
    fail(what .. ": the voices\n" .. voices(windows.trace) .. "\non Windows, and on Linux\n" .. voices(linux.trace))
  end
  sameFrames(what, linux.wav, windows.wav)
end

-- The host tool: the same subcommands of tonwerk.exe and of the Linux tonwerk, from the example
-- tree, print the same and render the same frames (--out renders offline; run's wav: plays in
-- real time).
local function tool(platform, name, arguments, environment)
  local base = work .. "/tool-" .. platform .. "-" .. name
  local drive = platform == "windows" and "Z:" or ""
  local parts = {}
  for _, argument in ipairs(arguments) do
    parts[#parts + 1] = quote((string.gsub(argument, "^OUT$", drive .. base .. ".wav")))
  end
  os.remove(base .. ".wav")
  local env = "TONWERK_MESSAGE_BOXES=stderr"
  if environment then env = env .. " " .. (string.gsub(environment, "OUT", drive .. base .. ".wav")) end
  local program
  if platform == "windows" then
    local wineCommand = {}
    for _, part in ipairs(wine) do wineCommand[#wineCommand + 1] = quote(part) end
    program = table.concat(wineCommand, " ") .. " " .. quote(windowsBuild .. "/tools/tonwerk.exe")
  else
    program = quote(linuxBuild .. "/tools/tonwerk")
  end
  local status = os.execute("cd " .. quote(examples) .. " && env " .. env .. " " .. program .. " " ..
                            table.concat(parts, " ") .. " >" .. quote(base .. ".out") .. " 2>" .. quote(base .. ".err"))
  return {status = status, out = string.gsub(readAll(base .. ".out") or "", "\r\n", "\n"),
          wav = readAll(base .. ".wav"), err = readAll(base .. ".err") or ""}
end

write(work .. "/horn-only.lua", 'merrow_PlaySoundFile("Loco", "Horn", "Set1", 0)\n')
local bell = "Assets/Merrow/Tonwerk/Tonwerk/Loco/Horn/Files/bell.wav"
local toolCases = {
  {name = "check", arguments = {"check", "Loco", "Horn", "Set1"}},
  {name = "play-out", arguments = {"play", "--out", "OUT", "Loco", "Horn", "Set1", "0"}, frames = true},
  {name = "play-file-out", arguments = {"play-file", "--release", "1.4", "--out", "OUT", bell}, frames = true},
  {name = "run-null", arguments = {"run", linuxBuild .. "/../examples/horn.lua"}, environment = "TONWERK_AUDIO=null"},
  {name = "run-wav", arguments = {"run", "--release", "1.4", work .. "/horn-only.lua"}, environment = "TONWERK_AUDIO=wav:OUT",
   frames = true},
}
for _, c in ipairs(toolCases) do
  local windowsArguments = {}
  for i, argument in ipairs(c.arguments) do
    -- Paths of the build machine are on drive Z: for the Windows tool.
    windowsArguments[i] = string.sub(argument, 1, 1) == "/" and "Z:" .. argument or argument
  end
  local linux = tool("linux", c.name, c.arguments, c.environment)
  local windows = tool("windows", c.name, windowsArguments, c.environment)
  local what = "tonwerk " .. c.name
  if (linux.status == 0 or linux.status == true) ~= (windows.status == 0 or windows.status == true) then
    fail(what .. ": exit status " .. tostring(windows.status) .. " on Windows, " .. tostring(linux.status) ..
         " on Linux\n" .. windows.err)
  end
  -- The folder it works in is named in the system's form, and so are the paths it shows.
  local windowsOut = replace(windows.out, "Z:" .. string.gsub(examples, "/", "\\"), "EXAMPLES")
  windowsOut = string.gsub(windowsOut, "\\", "/")
  local linuxOut = replace(linux.out, examples, "EXAMPLES")
  if windowsOut ~= linuxOut then
    fail(what .. ": printed\n" .. windowsOut .. "on Windows, and on Linux\n" .. linuxOut)
  end
  if c.frames then sameFrames(what, linux.wav, windows.wav) end
end

if failures > 0 then os.exit(1) end
print("the Windows modules and tool answer and play as the Linux ones")

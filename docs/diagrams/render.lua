-- Draws the pictures of the documents as SVG:
--
--   lua5.1 docs/diagrams/render.lua docs
--
-- writes docs/phase-timeline.svg and docs/layers.svg. The output depends on nothing but this
-- file, so a test renders it again and compares it with the committed pictures.

local outputFolder = arg[1] or "."

-- SVG writing ---------------------------------------------------------------------------------

local function escape(text)
  return (string.gsub(text, "[<>&\"]", {["<"] = "&lt;", [">"] = "&gt;", ["&"] = "&amp;", ['"'] = "&quot;"}))
end

local Svg = {}
Svg.__index = Svg

local function newSvg(width, height, title)
  local svg = setmetatable({parts = {}}, Svg)
  svg:add(string.format('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" ' ..
                        'font-family="DejaVu Sans, Verdana, sans-serif" font-size="13">',
                        width, height, width, height))
  svg:add("<title>" .. escape(title) .. "</title>")
  svg:add('<defs><marker id="arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="8" markerHeight="8" ' ..
          'orient="auto-start-reverse"><path d="M 0 0 L 10 5 L 0 10 z" fill="#333"/></marker></defs>')
  svg:add(string.format('<rect x="0" y="0" width="%d" height="%d" fill="#ffffff"/>', width, height))
  return svg
end

function Svg:add(line) table.insert(self.parts, line) end

-- style: fill, stroke, dashed
function Svg:box(x, y, w, h, style)
  style = style or {}
  self:add(string.format('<rect x="%d" y="%d" width="%d" height="%d" rx="4" fill="%s" stroke="%s"%s/>',
                         x, y, w, h, style.fill or "#ffffff", style.stroke or "#333333",
                         style.dashed and ' stroke-dasharray="4 3"' or ""))
end

-- anchor: start, middle, end
function Svg:text(x, y, text, anchor, extra)
  self:add(string.format('<text x="%d" y="%d" text-anchor="%s"%s>%s</text>', x, y, anchor or "start",
                         extra and (" " .. extra) or "", escape(text)))
end

function Svg:line(x1, y1, x2, y2, style)
  style = style or {}
  self:add(string.format('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="%s"%s%s/>',
                         x1, y1, x2, y2, style.stroke or "#333333", style.width or "1.5",
                         style.dashed and ' stroke-dasharray="4 3"' or "",
                         style.arrow and ' marker-end="url(#arrow)"' or ""))
end

function Svg:write(name)
  self:add("</svg>")
  local path = outputFolder .. "/" .. name
  local file = assert(io.open(path, "wb"))
  file:write(table.concat(self.parts, "\n"), "\n")
  file:close()
end

-- The phase timeline of one sound ------------------------------------------------------------
-- Sound 0 of the example horn: Pre, Main and Post have files, the other six slots are empty
-- and take no time. The script's call returns after its pause while the phases play on.

local function phaseTimeline()
  local phases = {
    {"PrePre"}, {"Pre", "horn_pre.wav", 0.4}, {"PostPre"}, {"PreMain"},
    {"Main", "horn_main.wav", 0.8}, {"PostMain"}, {"PrePost"}, {"Post", "horn_post.ogg", 0.5}, {"PostPost"},
  }
  local left, pixelsPerSecond = 150, 420
  local svg = newSvg(1060, 330, "The phases of one sound on a time line")
  local function at(seconds) return left + math.floor(seconds * pixelsPerSecond + 0.5) end

  svg:text(530, 24, "merrow_PlaySoundFile(\"Loco\", \"Horn\", \"Set1\", 0): one sound, nine phase slots in fixed order",
           "middle", 'font-weight="bold"')

  -- The script's thread.
  svg:text(12, 66, "script thread")
  svg:box(at(0), 48, at(0.05) - at(0) + 40, 28, {fill = "#fde9c8"})
  svg:text(at(0) + 4, 66, "call", "start")
  svg:line(at(0.05) + 40, 62, at(0.05) + 120, 62, {arrow = true})
  svg:text(at(0.05) + 126, 60, "returns after the 50 ms pause; the script goes on,", "start")
  svg:text(at(0.05) + 126, 76, "and a second call now would play at the same time", "start")

  -- The playback thread: the slots in order, empty ones as thin marks.
  svg:text(12, 150, "playback thread")
  local time = 0
  local y = 120
  for _, phase in ipairs(phases) do
    local name, file, seconds = phase[1], phase[2], phase[3]
    if file then
      local x1, x2 = at(time), at(time + seconds)
      svg:box(x1, y, x2 - x1, 48, {fill = "#cfe3f7"})
      svg:text(math.floor((x1 + x2) / 2), y + 20, name, "middle", 'font-weight="bold"')
      svg:text(math.floor((x1 + x2) / 2), y + 38, file .. " (" .. seconds .. " s)", "middle")
      time = time + seconds
    else
      local x = at(time)
      svg:line(x, y - 6, x, y + 54, {stroke = "#999999", dashed = true, width = "1"})
    end
  end
  -- Labels of the empty slots, below the bar.
  local empty = {}
  time = 0
  for _, phase in ipairs(phases) do
    if phase[2] then time = time + phase[3] else
      local x = at(time)
      empty[x] = empty[x] and (empty[x] .. ", " .. phase[1]) or phase[1]
    end
  end
  local row = 0
  for _, x in ipairs({at(0), at(0.4), at(1.2), at(1.7)}) do
    if empty[x] then
      svg:text(x, 196 + 16 * (row % 2), empty[x] .. ": empty, skipped", "middle", 'fill="#666666" font-size="11"')
      row = row + 1
    end
  end
  svg:line(at(1.7), y + 24, at(1.7) + 60, y + 24, {arrow = true})
  svg:text(at(1.7) + 66, y + 20, "engine released,", "start")
  svg:text(at(1.7) + 66, y + 36, "thread ends", "start")

  -- The time axis.
  local axis = 250
  svg:line(at(0), axis, at(1.8), axis, {arrow = true})
  for tenth = 0, 17 do
    local x = at(tenth / 10)
    svg:line(x, axis - 4, x, axis + 4, {width = "1"})
    if tenth % 2 == 0 then svg:text(x, axis + 20, string.format("%.1f s", tenth / 10), "middle", 'font-size="11"') end
  end
  svg:text(530, 296, "Each phase starts on the frame after the one before it ends, loaded while that one plays:", "middle")
  svg:text(530, 314, "no gap, no overlap. The call never waits for the sound, and the script is never told how it went.", "middle")
  svg:write("phase-timeline.svg")
end

-- The layers and the way of a request --------------------------------------------------------

local function layers()
  local svg = newSvg(980, 640, "Tonwerk's layers and the way of a play request")
  svg:text(490, 24, "The layers, and the way of merrow_PlaySoundFile through them (release 1.3; 1.4 alike)",
           "middle", 'font-weight="bold"')

  local function layer(y, h, title, fill)
    svg:box(20, y, 940, h, {fill = fill, stroke = "#888888"})
    svg:text(32, y + 18, title, "start", 'font-weight="bold"')
  end
  local function part(x, y, w, lines, style)
    svg:box(x, y, w, 16 + 16 * #lines, style or {})
    for i, line in ipairs(lines) do
      svg:text(x + math.floor(w / 2), y + 4 + 16 * i, line, "middle", i == 1 and 'font-weight="bold"' or nil)
    end
  end
  local function step(number, x, y)
    svg:add(string.format('<circle cx="%d" cy="%d" r="10" fill="#c0392b"/>', x, y))
    svg:text(x, y + 4, tostring(number), "middle", 'fill="#ffffff" font-size="11" font-weight="bold"')
  end

  layer(40, 70, "Host: the simulator, or the host tool tonwerk (tools/tonwerk/), or lua5.1 / luajit", "#f4f4f4")
  part(60, 62, 380, {"vehicle script (Lua)", "merrow_PlaySoundFile(\"Loco\", \"Horn\", \"Set1\", 0)"})
  part(520, 62, 420, {"Lua state of the host", "loads merrow_Tonwerk.so, or require \"tonwerk\""})

  layer(130, 250, "merrow_Tonwerk.so, release 1.3 (release13/), on the kest support library", "#eef6ee")
  part(60, 160, 260, {"host/", "the six exports, call frame,", "argument-count message box"})
  part(360, 160, 260, {"config/", "XML access, location,", "numbering and selection"})
  part(660, 160, 280, {"audio/", "StartPlayback, PlayJob,", "playback thread, WAV and Ogg"})
  part(60, 270, 260, {"kest/", "exceptions, texts, paths,", "file reader, Lua manager"})
  part(660, 270, 280, {"Assets/ on disk", "configuration .xml,", "Files/*.wav, *.ogg"}, {fill = "#fff8dc", dashed = true})
  svg:line(320, 190, 360, 190, {arrow = true})
  svg:line(620, 190, 660, 190, {arrow = true})
  svg:line(190, 224, 190, 270, {dashed = true})
  svg:line(800, 222, 800, 270, {arrow = true})
  svg:line(620, 196, 660, 290, {arrow = true, dashed = true})
  svg:text(32, 370, "Release 1.4 (release14/) has the same shape: host functions, configuration by XPath, " ..
           "loading and playback, lumo streams, a debug log", "start",
           'font-size="11" fill="#555555"')

  layer(400, 130, "libtonwerk_platform.so (platform/): what Win32, COM and XAudio2 were", "#eef0fa")
  part(60, 430, 180, {"platform.h", "files, paths, texts,", "message boxes, time"})
  part(260, 430, 200, {"com.h, audio/xaudio2.h", "engines, source voices,", "StartAfter joins phases"})
  part(480, 430, 220, {"audio/core", "one frame clock, the mix,", "resampler, trace, faults"})
  part(720, 430, 220, {"audio/sink_*, drivers.cpp", "device, null, wav:, none;", "TONWERK_AUDIO chooses"})
  svg:line(460, 460, 480, 460, {arrow = true})
  svg:line(700, 460, 720, 460, {arrow = true})

  layer(550, 70, "System", "#f4f4f4")
  part(720, 572, 220, {"SDL2", "PulseAudio, PipeWire or ALSA"})
  svg:line(830, 494, 830, 572, {arrow = true})

  -- The way of a request.
  svg:line(250, 110, 190, 160, {arrow = true})
  step(1, 250, 126)
  step(2, 340, 176)
  step(3, 640, 176)
  step(4, 780, 250)
  svg:line(700, 222, 380, 430, {arrow = true})
  svg:line(150, 334, 150, 430, {arrow = true, dashed = true})
  step(5, 534, 330)
  step(6, 710, 514)

  svg:write("layers.svg")
end

phaseTimeline()
layers()

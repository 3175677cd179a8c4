-- The example locomotive sounds its horn and rings its bell.
--
--   build/tools/tonwerk run examples/horn.lua --root build/examples [--release 1.4]
--
-- A play call starts the sound and returns: it never waits, so the bell rings while the horn
-- is still sounding. Written for Lua 5.0, as the simulator runs it.

-- Release 1.3 answers questions about a configuration; release 1.4 answers none (nil).
local count = merrow_GetNumOfPlayIndices("Loco", "Horn", "Set1")
if count then
  print(string.format("Loco/Horn/Set1 holds %d sounds; sound 1 is %s.", count,
                      merrow_GetSoundFileNameOfSlot("Loco", "Horn", "Set1", 1)))
end

merrow_PlaySoundFile("Loco", "Horn", "Set1", 0)   -- the horn: pre, main and post
merrow_PlaySoundFile("Loco", "Horn", "Set1", 1)   -- the bell

-- The saved session reopened: the changed parameters read back through
-- Ardour's controls; then 4 s of the backend's sine recorded through both
-- tracks and exported, one track at a time.
dofile(debug.getinfo(1, "S").source:sub(2):match("(.*/)") .. "ardour-common.lua")
local dir, out = os.getenv("TRIAL_SESSION"), os.getenv("TRIAL_EXPORT")
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Sine Wave")
local s = load_session(dir, "trial")
assert(s, "no session")
sleep(2)
report("reopened")
local formats = { "LV2", "VST3" }
for _, format in ipairs(formats) do
  local proc = s:route_by_name(format):nth_plugin(0)
  for _, change in ipairs(changes) do
    local c = control(proc, format, change)
    if c ~= nil then
      local want = format == "LV2" and change.plain or change.normalised
      report("%s: %s reads back %s, set was %s", format, change.id, c:get_value(), want)
    end
  end
end

for _, format in ipairs(formats) do
  s:route_by_name(format):to_track():rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
end
s:maybe_enable_record(false)
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(5)
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(2)
s:disable_record(false, false)
for _, format in ipairs(formats) do
  s:route_by_name(format):to_track():rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
end
sleep(1)

for _, format in ipairs(formats) do
  for _, other in ipairs(formats) do
    s:route_by_name(other):mute_control():set_value(other == format and 0 or 1, PBD.GroupControlDisposition.NoGroup)
  end
  local e = s:simple_export()
  e:set_name(format)
  e:set_folder(out .. "/export")
  e:set_range(0, 4 * 48000)
  if not e:set_preset("5a2d9c1e-7b43-4f0a-9e61-3c8f2b7d4a10") then report("%s: no export preset", format) end
  if not e:check_outputs() then report("%s: export has no outputs", format) end
  report("%s: export %s", format, e:run_export() and "done" or "failed")
  -- Collected after the session has gone, an export object crashes Ardour
  -- 7.3 in its destructor: it goes now.
  e = nil
  collectgarbage()
end
close_session()

-- A session with the LV2 and the VST3 on a stereo track each; three
-- parameters of each changed through Ardour's controls, then saved.
dofile(debug.getinfo(1, "S").source:sub(2):match("(.*/)") .. "ardour-common.lua")
local dir, uri = os.getenv("TRIAL_SESSION"), os.getenv("TRIAL_URI")
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Sine Wave")
local s = create_session(dir, "trial", 48000)
assert(s, "no session")

for _, f in ipairs({ { "LV2", uri, ARDOUR.PluginType.LV2 }, { "VST3", "DRAVO TARVEL", ARDOUR.PluginType.VST3 } }) do
  local format = f[1]
  local track = s:new_audio_track(2, 2, nil, 1, format, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
  local proc = ARDOUR.LuaAPI.new_plugin(s, f[2], f[3], "")
  if proc:isnil() then
    report("%s: the plug-in is not found", format)
  else
    track:add_processor_by_index(proc, 0, nil, true)
    local info = proc:to_insert():plugin(0):get_info()
    report("%s: \"%s\", category \"%s\"", format, info.name, info.category)
    sleep(1)
    local n, zeros, wrong = 0, 0, 0
    local a = proc:to_automatable()
    for param in a:all_automatable_params():iter() do
      local c = a:automation_control(param, false)
      if c:name() ~= "hidden" then
        n = n + 1
        if c:get_value() == 0 then zeros = zeros + 1 end
        if math.abs(c:get_value() - c:desc().normal) > 1e-4 then wrong = wrong + 1 end
      end
    end
    report("%s: %d controls on opening, %d of them read 0, %d differ from their defaults", format, n, zeros, wrong)
    for _, change in ipairs(changes) do
      local c = control(proc, format, change)
      if c == nil then
        report("%s: no control for %s", format, change.id)
      else
        c:set_value(format == "LV2" and change.plain or change.normalised, PBD.GroupControlDisposition.NoGroup)
      end
    end
  end
end
sleep(1)
for _, format in ipairs({ "LV2", "VST3" }) do
  local proc = s:route_by_name(format):nth_plugin(0)
  for _, change in ipairs(changes) do
    local c = control(proc, format, change)
    if c ~= nil then report("%s: %s set, reads %s", format, change.id, c:get_value()) end
  end
end
s:save_state("", false, false, false, false, false)
report("saved")
close_session()

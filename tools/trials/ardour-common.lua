-- Shared by the Ardour trials: the parameters they change and how to find
-- their controls. LV2 parameters are properties, named by their URI;
-- VST3 parameters are named by their names and take normalised values.
changes = {
  { id = "l_lf_boost", name = "L/M Low Boost", plain = 3.5, normalised = 0.35 },
  { id = "r_fet_mix", name = "R/S FET Dry/Wet", plain = 40, normalised = 0.4 },
  { id = "out_db", name = "Output", plain = 6, normalised = 0.625 },
}

function control(proc, format, change)
  local a = proc:to_automatable()
  for param in a:all_automatable_params():iter() do
    local c = a:automation_control(param, false)
    local name = c:name()
    if (format == "LV2" and name:sub(-#change.id - 1) == ":" .. change.id) or (format == "VST3" and name == change.name) then
      return c
    end
  end
  return nil
end

function report(...)
  print("trial: " .. string.format(...))
end

# Sourced by tools/host-trials: the LV2 in Debian's Audacity 3.2.4, as a new
# user meets it, with a private home on the trials' display and JACK server.
# Audacity is scripted through its mod-script-pipe module (audacity-pipe.py);
# what scripting cannot reach (the plug-in's window, the effect dialog's
# buttons and menus, the Realtime Effects panel) is done with clicks and
# keys, each followed by a picture (audacity-*.png). The audio is measured
# by exporting the track and comparing its spectrum with the unprocessed
# noise (audacity-spectrum.py): the settings changed in the plug-in's window
# raise its HIGH band (8 kHz) and its LOW CUT, so a 60 Hz band must drop and
# an 8 kHz band rise against 1 kHz.
# 0. The first start scans the new plug-ins: what Audacity registered.
# 1. The LV2 in the Effect menu (GetInfo: Type=Menus).
# 2. Applied to stereo noise from its dialog, with settings changed in its
#    window; what scripting offers for its parameters.
# 3. Audacity's presets: the settings saved as a user preset, the dialog
#    opened again, the preset loaded and applied.
# 4. As a realtime effect: settings changed in its window, exported,
#    played, bypassed (the panel's power button), removed.
# 5. A project with the realtime effect saved, Audacity quit and opened
#    with it again, exported again.
# Audacity 3.2.4 sets SUIL_MODULE_DIR to an empty folder name, so suil
# looks for its X11-in-GTK3 module at /libsuil_x11_in_gtk3.so and the
# dialog falls back to Audacity's own controls: step 2 shows that, then
# links the module there (removed at the end) for the plug-in's window.
# mod-script-pipe's named pipes are /tmp/audacity_script_pipe.{to,from}.UID
# for every Audacity of that user: run one such trial at a time.
aud=$work/audacity
aud_home=$aud/home
aud_cfg=$aud_home/.config/audacity/audacity.cfg
aud_registry=$aud_home/.config/audacity/pluginregistry.cfg
aud_name="DRAVO TARVEL"
aud_to=/tmp/audacity_script_pipe.to.$(id -u)
aud_from=/tmp/audacity_script_pipe.from.$(id -u)
mkdir -p "$aud_home/.lv2" "$aud_home/tmp" "$aud_home/.config/audacity"
cp -r "build/plugins/LV2/DRAVO TARVEL.lv2" "$aud_home/.lv2/"
aud_env=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME "HOME=$aud_home" "LV2_PATH=$aud_home/.lv2")
# Debian's python3 has numpy (a python3 earlier on the PATH may not).
aud_py=/usr/bin/python3
# The splash screen is kept off only for a configuration of this version;
# the sound goes through the trials' JACK server (PortAudio's JACK host).
# A module is loaded when the configuration names its file and that file's
# time, else Audacity asks.
aud_module=/usr/lib/audacity/modules/mod-script-pipe.so
cat >"$aud_cfg" <<EOF
[GUI]
ShowSplashScreen=0
[Version]
Major=3
Minor=2
Micro=4
[Locale]
Language=en
[Directories]
TempDir=$aud_home/tmp
[AudioIO]
Host=JACK Audio Connection Kit
PlaybackDevice=system
RecordingDevice=system
[Module]
mod-script-pipe=0
[ModulePath]
mod-script-pipe=$aud_module
[ModuleDateTime]
mod-script-pipe=$(date -d "@$(stat -c %Y "$aud_module")" +%Y-%m-%dT%H:%M:%S)
EOF

aud_shot() { import -window root "$out/audacity-$1.png"; }
aud_gone() { [ ! -e "/proc/$aud_pid" ] || grep -q '^[0-9]* ([^)]*) Z' "/proc/$aud_pid/stat"; }
aud_window() {  # TITLE: the visible window of that title large enough to be one
  local w
  for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    [ "$(xwininfo -id "$w" | awk '/Width/ { print $2 }')" -gt 50 ] && echo "$w" && return 0
  done
  return 1
}
aud_origin() { xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }'; }
# At X Y give or take the window manager's frame.
aud_at() { aud_origin "$1" | awk -v x="$2" -v y="$3" '{ exit !($1 >= x && $1 <= x + 10 && $2 >= y && $2 <= y + 40) }'; }
aud_place() {  # WINDOW X Y: moves it there and waits until it is
  xdotool windowmove "$1" "$2" "$3"
  await 10 aud_at "$1" "$2" "$3"
}
aud_start() {  # LOG [FILE]: Audacity started; its main window placed at 0 0
  local title=${2:+$(basename "$2" .aup3)}
  touch "$aud/started"
  "${aud_env[@]}" audacity ${2:+"$2"} >"$1" 2>&1 &
  aud_pid=$!
  pids+=($aud_pid)
  await 120 aud_window "^${title:-Audacity}$" || return 1
  aud_main=$(aud_window "^${title:-Audacity}$")
  xdotool windowsize "$aud_main" 1400 800
  aud_place "$aud_main" 0 20
}
# The pipes, opened for reading and writing so that neither open waits for
# Audacity; it serves one connection and ends it when the script closes.
aud_connect() {
  await 60 sh -c "[ -p '$aud_to' ] && [ '$aud_to' -nt '$aud/started' ] && [ -p '$aud_from' ]" || return 1
  exec 7<>"$aud_to" 8<>"$aud_from"
}
aud_disconnect() { exec 7>&- 8>&-; }
aud() {  # a picture when no answer came (a dialog holds Audacity)
  local rc=0
  python3 "$trials/audacity-pipe.py" "$@" 3>&7 4<&8 || rc=$?
  if [ $rc -eq 2 ]; then
    aud_stuck=$((${aud_stuck:-0} + 1))
    aud_shot "stuck-$aud_stuck"
    note "Audacity scripting: no answer (audacity-stuck-$aud_stuck.png)"
  fi
  return $rc
}
aud_quit() {  # through its own Exit, else ended
  aud --timeout 5 "Exit:" >/dev/null 2>&1 || true  # no answer comes from an Audacity that ends
  aud_disconnect
  await 30 aud_gone || kill "$aud_pid" 2>/dev/null || true
  wait "$aud_pid" 2>/dev/null || true
}
# Each step starts from the same noise, imported into a project of no
# other track, all of it selected.
aud_fresh() {
  aud "SelectAll:" "RemoveTracks:" "Import2: Filename=$aud/noise.wav" "Select: Start=0 End=6 Track=0 TrackCount=1 Mode=Set" >/dev/null || true
}
aud_export() { aud "Select: Start=0 End=6 Track=0 TrackCount=1 Mode=Set" "Export2: Filename=$aud/$1.wav NumChannels=2" >/dev/null || true; }
aud_measure() {  # NAME: the export NAME.wav against the unprocessed noise
  "$aud_py" "$trials/audacity-spectrum.py" "$aud/noise.wav" "$aud/$1.wav" 60:lt:-6 1000:near:1.5 8000:gt:3 || true
}
aud_clean() {  # NAME: NAME.wav must be the unprocessed noise in every band
  "$aud_py" "$trials/audacity-spectrum.py" "$aud/noise.wav" "$aud/$1.wav" 60:near:0.5 1000:near:0.5 8000:near:0.5 || true
}
# The plug-in's panel inside a window: the largest window in its tree with
# the panel's proportions (1880 x 1044); prints W H X Y on the screen.
aud_panel() {
  xwininfo -id "$1" -tree | sed -nE 's/.*\)  ([0-9]+)x([0-9]+)\+[-0-9]+\+[-0-9]+  \+([-0-9]+)\+([-0-9]+).*/\1 \2 \3 \4/p' |
    awk '$1 > 200 && ($1 / $2) > 1.78 && ($1 / $2) < 1.82 && $1 > w { w = $1; line = $0 } END { if (line == "") exit 1; print line }'
}
# Turns the mouse wheel up N notches over a place of the panel's design.
aud_wheel() {  # WINDOW X Y N
  local w h x y
  read -r w h x y < <(aud_panel "$1") || return 1
  xdotool mousemove $((x + $2 * w / 1880)) $((y + $3 * w / 1880))
  sleep 0.3  # the editor learns of the pointer before the wheel turns
  xdotool click --repeat "$4" --delay 120 4
}
# The settings changed in the plug-in's window: the left (in Stereo both
# channels') HIGH BOOST knob up 20 notches (to 5.7), LOW CUT up 5 steps
# (250 Hz).
aud_edit() {  # WINDOW
  aud_wheel "$1" 571 590 20 && aud_wheel "$1" 196 871 5
}
# The effect dialog from the Effect menu, its keys found in the menus.
aud_dialog() {  # NAME: opens it, placed at 0 0; the window in aud_dlg
  xdotool windowactivate --sync "$aud_main"
  xdotool key alt+c
  sleep 0.5  # the menu opens before the keys reach it
  # shellcheck disable=SC2086
  xdotool key --delay 150 $aud_menu_keys
  await 30 aud_window "^$aud_name$" || { aud_shot "$1"; return 1; }
  aud_dlg=$(aud_window "^$aud_name$")
  aud_place "$aud_dlg" 0 0
  await 20 aud_panel "$aud_dlg" || true
  sleep 2  # the editor's first picture
  aud_shot "$1"
}
aud_dlg_click() {  # WINDOW X Y: a click X Y from its top left (X < 0: from its right)
  local x y w
  read -r x y < <(aud_origin "$1")
  w=$(xwininfo -id "$1" | awk '/Width/ { print $2 }')
  if (($2 < 0)); then set -- "$1" $((w + $2)) "$3"; fi
  xdotool mousemove $((x + $2)) $((y + $3)) click 1
}
aud_presets() { aud_dlg_click "$aud_dlg" 80 21; sleep 0.8; }  # "Presets & settings" and its menu's time to open
aud_apply() {  # clicks Apply and waits until the dialog and its progress are gone
  aud_dlg_click "$aud_dlg" -48 21
  await 60 sh -c "! xdotool search --onlyvisible --name '^$aud_name$' | grep -q ." || return 1
  await 60 sh -c "[ \$(xdotool search --onlyvisible --pid $aud_pid --name . | wc -l) -le 1 ]" || true
}
aud_dialog_close() {  # a dialog a failed step left open
  local w
  w=$(aud_window "^$aud_name") || return 0
  xdotool windowactivate --sync "$w" key Escape
  # Else as its title bar's close button does (Openbox's Alt+F4).
  await 10 sh -c "! xdotool search --onlyvisible --name '^$aud_name' | grep -q ." ||
    xdotool windowactivate --sync "$w" key alt+F4 || true
}
aud_link=/libsuil_x11_in_gtk3.so
aud_unlink() { [ -z "${aud_linked:-}" ] || rm -f "$aud_link"; }
trap 'aud_unlink; cleanup' EXIT
aud_main_click() {  # X Y from the main window's top left
  local x y
  read -r x y < <(aud_origin "$aud_main")
  xdotool mousemove $((x + 300)) $((y + 300)) sleep 0.3 mousemove $((x + $1)) $((y + $2)) sleep 0.3 click 1
}

# 0. The first start: the plug-ins scanned, the module still off (the scan
# runs Audacity again for each plug-in, and each such run would make the
# pipes anew, leaving the main run's server waiting on pipes now gone).
if aud_start "$out/audacity-scan.log"; then
  if await 20 aud_window "^New Plugins$"; then
    aud_shot 0-new-plugins
    note "Audacity scan: a \"New Plugins\" window (audacity-0-new-plugins.png)"
  fi
  xdotool windowactivate --sync "$aud_main" key ctrl+q
  await 30 aud_gone || kill "$aud_pid" 2>/dev/null || true
  wait "$aud_pid" 2>/dev/null || true
else
  aud_shot 0-scan
  note "Audacity scan: no main window (audacity-0-scan.png)"
fi
# The registry's entry for the LV2: its group (Effect, or Stub for one
# that failed) and whether it is enabled and loaded.
aud_entry=$(awk -v uri="Path=$uri" '/^\[/ { head = $0 } $0 == uri { found = head; split(head, part, "/"); printf "%s", part[2] }
  found && head == found && /^(Enabled|Valid)=/ { printf " %s", $0 } END { if (found) print "" }' "$aud_registry" 2>/dev/null | head -n1 || true)
note "Audacity scan: the LV2's entry in pluginregistry.cfg: ${aud_entry:-none}"

sed -i 's/^mod-script-pipe=0$/mod-script-pipe=1/' "$aud_cfg"
if [[ "$aud_entry" != *"Valid=1"* ]]; then
  note "Audacity: the LV2 did not load; no further steps"
elif ! aud_start "$out/audacity.log" || ! aud_connect; then
  aud_shot 1-start
  note "Audacity: no scripting pipe (audacity-1-start.png)"
else
  # 1. The menus.
  aud --timeout 30 "GetInfo: Type=Menus Format=Brief" >"$aud/menus.txt" || true
  if aud_menu=$(python3 "$trials/audacity-menu.py" effect "$aud_name" <"$aud/menus.txt"); then
    aud_menu_keys=$(sed -n 2p <<<"$aud_menu")
    note "Audacity menus: $(head -n1 <<<"$aud_menu")"
  else
    note "Audacity menus: $aud_name is not in the Effect menu"
  fi
  aud --timeout 30 "GetInfo: Type=Commands Format=Brief" >"$aud/commands.txt" || true
  aud_id=$(awk -F'"' -v name="$aud_name" '$4 == name { print $2; exit }' "$aud/commands.txt")
  note "Audacity scripting: the effect's command: ${aud_id:-none}"

  # 2. Six seconds of stereo white noise, the effect applied from its dialog
  # after the settings were changed in the plug-in's window.
  aud "NewStereoTrack:" "Select: Start=0 End=6 Track=0 TrackCount=1 Mode=Set" "Noise: Type=White Amplitude=0.25" \
    "Export2: Filename=$aud/noise.wav NumChannels=2" >/dev/null
  if [ -n "${aud_menu_keys:-}" ] && [ ! -e "$aud_link" ] && aud_dialog 2-dialog-unlinked; then
    if aud_panel "$aud_dlg" >/dev/null; then
      note "Audacity apply: the dialog shows the plug-in's window (audacity-2-dialog-unlinked.png)"
    else
      note "Audacity apply: the dialog shows Audacity's own controls, not the plug-in's window (audacity-2-dialog-unlinked.png)"
    fi
    aud_dialog_close
    ln -s "$(dpkg -L libsuil-0-0 | grep -m1 '/libsuil_x11_in_gtk3\.so$')" "$aud_link" && aud_linked=1
  fi
  if [ -n "${aud_menu_keys:-}" ] && aud_dialog 2-dialog; then
    if aud_edit "$aud_dlg"; then
      sleep 1  # the editor draws the new values
      aud_shot 2-edited
      # 3, first half: those settings saved as the user preset "trial".
      aud_presets
      xdotool key Down Return  # "Save Preset..." (User Presets is greyed out while there are none)
      if await 10 aud_window "^Save Preset$"; then
        xdotool type --delay 50 trial
        xdotool key Return
        await 10 sh -c "! xdotool search --onlyvisible --name '^Save Preset$' | grep -q ." || true
      else
        note "Audacity presets: no \"Save Preset\" window"
      fi
      if aud_apply; then
        aud_export applied
        note "Audacity apply: edited in its window, Apply: $(aud_measure applied) (audacity-2-edited.png)"
      else
        aud_shot 2-apply
        note "Audacity apply: the dialog did not close (audacity-2-apply.png)"
      fi
    else
      note "Audacity apply: no plug-in panel in the dialog (audacity-2-dialog.png)"
    fi
  else
    note "Audacity apply: the effect's dialog did not open (audacity-2-dialog.png)"
  fi
  aud_dialog_close
  aud_preset=$(grep -A1 -F "/UserPresets/trial]" "$aud_home/.config/audacity/pluginsettings.cfg" 2>/dev/null | sed -n 's/^Parameters=//p' | head -n1 || true)
  note "Audacity presets: what the preset \"trial\" keeps: ${aud_preset:-nothing}"
  aud --timeout 30 "GetInfo: Type=Commands Format=JSON" >"$aud/commands.json" || true
  note "Audacity scripting: the effect's parameters: $(python3 -c '
import json, sys
for c in json.load(open(sys.argv[1])):
    if c["id"] == sys.argv[2]:
        print(", ".join(p["key"] for p in c["params"]) or "none")' "$aud/commands.json" "${aud_id:-none}" 2>/dev/null || echo unknown)"

  # 3, second half: the noise again, the dialog opened again (what its
  # window shows), the preset loaded and applied.
  aud_fresh
  if [ -n "$aud_preset" ] && aud_dialog 3-reopened; then
    aud_presets
    xdotool key Down Right Return  # User Presets > trial
    sleep 1  # the editor draws the preset's values
    aud_shot 3-preset
    if aud_apply; then
      aud_export preset
      note "Audacity presets: the dialog opened again (audacity-3-reopened.png), \"trial\" loaded (audacity-3-preset.png), Apply: $(aud_measure preset)"
    else
      note "Audacity presets: the dialog did not close (audacity-3-preset.png)"
    fi
  elif [ -n "$aud_preset" ]; then
    note "Audacity presets: the dialog did not open again (audacity-3-reopened.png)"
  fi
  aud_dialog_close

  # 4. The realtime effect: the panel's "Add effect", its menu by vendor.
  aud_fresh
  aud "AddRealtimeEffects:" >/dev/null || true
  sleep 1  # the panel lays itself out
  if aud_rt=$(python3 "$trials/audacity-menu.py" realtime "$aud_name" "$aud_registry"); then
    aud_main_click 126 145  # Add effect
    sleep 0.8               # its menu opens
    # shellcheck disable=SC2086
    xdotool key --delay 150 $(sed -n 2p <<<"$aud_rt")
    sleep 1  # the panel shows the new row
    aud_shot 4-added
    aud_main_click 132 156  # the effect's name: its window
    if await 20 aud_window "^$aud_name"; then
      aud_dlg=$(aud_window "^$aud_name")
      aud_place "$aud_dlg" 0 0
      await 20 aud_panel "$aud_dlg" || true
      sleep 2  # the editor's first picture
      aud_edit "$aud_dlg" || note "Audacity realtime: no plug-in panel in its window"
      sleep 1
      aud_shot 4-edited
      # Kept open, out of the way of the panel's buttons.
      aud_place "$aud_dlg" 560 380 || true
    else
      note "Audacity realtime: its window did not open (audacity-4-added.png)"
    fi
    aud_export realtime
    note "Audacity realtime: added (audacity-4-added.png), edited in its window (audacity-4-edited.png), exported: $(aud_measure realtime)"
    # Play/Stop (scripting's "Play:" starts nothing); PortAudio opens its
    # JACK ports while it plays.
    aud "DefaultPlayStop:" >/dev/null || true
    if await 10 sh -c 'jack_lsp | grep -q "^PortAudio:"'; then
      aud_played="its JACK ports $(jack_lsp -c | awk '/^PortAudio:/ { p = $1 } /^ +system:playback/ && p { printf "%s%s > %s", sep, p, $1; sep = ", " }')"
    else
      aud_played="no JACK ports"
    fi
    aud_shot 4-playing
    aud "Stop:" >/dev/null || true
    note "Audacity realtime: played, $aud_played (audacity-4-playing.png)"
    aud_main_click 25 156  # the power button
    sleep 0.5
    aud_shot 4-bypassed
    aud_export bypassed
    note "Audacity realtime: power off (audacity-4-bypassed.png), exported: $(aud_clean bypassed)"
    aud_main_click 25 156
    sleep 0.5

    # 5. The project saved with the effect on, Audacity quit and started
    # with it, exported again.
    aud_export saved
    aud "SaveProject2: Filename=$aud/trial.aup3" >/dev/null || true
    aud_quit
    if aud_start "$out/audacity-reopen.log" "$aud/trial.aup3" && aud_connect; then
      aud "Select: Start=0 End=6 Track=0 TrackCount=1 Mode=Set" "AddRealtimeEffects:" >/dev/null || true
      sleep 1
      aud_shot 5-reopened
      aud_export reopened
      note "Audacity project: saved with the effect on: $(aud_measure saved); reopened (audacity-5-reopened.png): $(aud_measure reopened)"
      # The realtime effect removed: its row's menu, "No Effect".
      aud_main_click 238 156
      sleep 0.8  # the menu opens
      xdotool key Down Return
      sleep 1
      aud_shot 5-removed
      aud_export removed
      note "Audacity realtime: removed (audacity-5-removed.png), exported: $(aud_clean removed)"
      aud "SaveProject2: Filename=$aud/trial.aup3" >/dev/null || true  # so that quitting asks nothing
    else
      aud_shot 5-reopen
      note "Audacity project: did not open again (audacity-5-reopen.png)"
    fi
  else
    note "Audacity realtime: $aud_name is not among the realtime effects"
  fi
  aud_quit
fi
aud_disconnect
aud_unlink
cp "$aud"/*.wav "$out/" 2>/dev/null || true

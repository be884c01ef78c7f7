# The LV2 in MusE 4.1 (Debian's), as a new user meets it; sourced by
# tools/host-trials, in whose private home (the bundles installed), X
# display with openbox and JACK server it runs. Results land beside the
# other trials' as muse-*.
# 1. A project with a click track on a stereo wave track: the plug-in put
#    into the track's effect rack with MusE's plug-in chooser and saved;
#    what MusE keeps of its own (its control ports, automation lanes) and
#    the plug-in's state; MusE's window for the plug-in (the latency it
#    shows) and the track's automation menu; the plug-in's window: where it
#    opens, and opens again after a move; its size menu, a preset and UNDO,
#    BYPASS, and whether MusE calls the project modified and asks before
#    quitting; Render Downmix to a File with MusE's settings as they come.
# 2. Reopened: what was kept of those edits; changes in MusE's rack and in
#    its window for the plug-in; the render with the plug-in off in the
#    rack (MusE's own timing); a preset chosen and saved.
# 3. Opened once more: the preset.
# 4. The render with MusE's latency correction on, in real time; with
#    MusE's latency override for the plug-in, in freewheel and real time.
source "$trials/muse-helpers.sh"
mu=$work/muse
mkdir -p "$mu"
# A new project as MusE writes one: the click track imported into a wave
# track that plays into the output, the markers around its 4 s, the track
# list wide enough to show its automation column.
cp "$trials/muse-trial.med" "$mu/trial.med"
python3 "$trials/muse-clicks.py" write "$mu/clicks.wav"
muse_config

# 1. A new project.
if muse_start new; then
  muse_slot 2
  if chooser=$(muse_dialog "Select Plugin"); then
    muse_click "$chooser" 515 416  # the filter
    xdotool type DRAVO
    await 10 muse_settled "$chooser" || true
    import -window "$chooser" "$out/muse-chooser.png"
    note "MusE, new project: the plug-in chooser, filtered, reads (Name, Type, Aud In, Aud Out, Ctrl In, Ctrl Out, ...): $(muse_text "$out/muse-chooser.png" "711x36+0+35" | grep -m1 DRAVO) (muse-chooser.png)"
    muse_click "$chooser" 75 62 2  # the first row
    await 10 eval '! window "Select Plugin"' || note "MusE, new project: the chooser stayed open"
  else
    note "MusE, new project: the plug-in chooser did not open"
  fi
  await 5 muse_modified || true
  note "MusE, new project: the plug-in put into the rack, MusE's title reads \"$(muse_title)\""
  muse_save "new project"
  muse_saved new "new project"

  # MusE's window for the plug-in: the control ports and, as a meter, the
  # latency the plug-in reports ("---" for a value outside the port's
  # range). Its labels stand left of the check boxes and meters.
  if muse_generic; then
    import -window "$generic" "$out/muse-generic.png"
    muse_text "$out/muse-generic.png" "140x140+0+35" | grep . >"$mu/generic.txt" || true
    note "MusE, new project: MusE's window for the plug-in shows the controls $(sed -n '/Output controls/q; s/^\([A-Za-z][A-Za-z ]*[a-z]\).*/\1/p' "$mu/generic.txt" | paste -sd, | sed 's/,/, /g') and, among its output controls, \"$(grep -i -m1 latency "$mu/generic.txt" | tr -s ' ')\" (muse-generic.png)"
    muse_close "$generic" || note "MusE, new project: MusE's window for the plug-in did not close"
  else
    note "MusE, new project: MusE's window for the plug-in did not open"
  fi

  # The track's automation menu (a right click on its automation column);
  # its entries stand right of colour squares.
  muse_click "$muse_main" 457 225 1 3
  if await 10 muse_menu; then
    menu=$(muse_menu)
    import -window "$menu" "$out/muse-automation.png"
    note "MusE, new project: the track's automation menu offers for the plug-in: $(muse_text "$out/muse-automation.png" "$(muse_size "$menu" | awk '{ print $1 - 24 "x" $2 "+24+0" }')" | sed -n '/DRAVO/,$p' | grep -v "DRAVO\|^\s*$" | paste -sd, | sed 's/,/, /g') (muse-automation.png)"
    xdotool key Escape
  else
    note "MusE, new project: the track's automation menu did not open"
  fi

  # The plug-in's window: where it opens; dragged with Alt as a user moves
  # a window (openbox follows the pointer only while it moves), closed
  # with a double click on its slot and opened again.
  if muse_open; then
    muse_shot editor
    note "MusE, new project: the plug-in's window opens $(muse_place) (muse-editor.png)"
    read -r x y < <(muse_origin "$muse_plugin")
    xdotool mousemove $((x + 600)) $((y + 300)) keydown alt sleep 0.2 mousedown 1 sleep 0.2
    for step in 1 2 3 4 5; do xdotool mousemove $((x + 600 + 40 * step)) $((y + 300 + 40 * step)) sleep 0.1; done
    xdotool mouseup 1 sleep 0.2 keyup alt
    await 10 eval '[ "$(muse_origin "$muse_plugin")" != "$x $y" ]' || true
    note "MusE, new project: dragged with Alt, the plug-in's window is $(muse_place)"
    muse_slot 2
    await 10 eval '! muse_plugin_window native' || note "MusE, new project: the plug-in's window did not close"
    if muse_open; then
      note "MusE, new project: closed and opened again, the plug-in's window is $(muse_place)"
    else
      note "MusE, new project: the plug-in's window did not open again"
    fi
  else
    note "MusE, new project: the plug-in's window did not open"
  fi

  # The editor's own controls, and what MusE's title then says.
  if [ -n "$muse_plugin" ]; then
    for choice in 2:75 3:100; do
      if muse_size_menu "${choice%:*}"; then
        note "MusE, new project: ${choice#*:} % chosen in the size menu ($muse_menu_wait), the plug-in's window is $(muse_place)"
      else
        note "MusE, new project: ${choice#*:} % not chosen in the size menu ($muse_menu_wait; muse-no-menu.png)"
      fi
    done
    # The render marks the project modified; saved, it is not.
    muse_render default "new project, MusE's settings as they come"
    muse_save "new project"
    muse_shot before-preset
    # The panel above its bottom bar, where UNDO and REDO change.
    if muse_kick_preset && muse_await_area before-preset preset differs 1880 960 0 0; then
      note "MusE, new project: a preset chosen ($muse_menu_wait), the preset box reads \"$(muse_preset preset)\"; MusE's title \"$(muse_title)\" (muse-preset.png)"
      muse_panel 584 981  # UNDO
      if muse_await_area before-preset undo alike 1880 960 0 0; then
        note "MusE, new project: UNDO brings the panel back to the picture before the preset (muse-undo.png)"
      else
        note "MusE, new project: after UNDO the panel differs from the picture before the preset (muse-undo.png)"
      fi
    else
      note "MusE, new project: no preset chosen in the preset menu ($muse_menu_wait)"
    fi
    start=$SECONDS
    muse_panel 124 1013  # BYPASS
    muse_await_area before-preset bypass differs $muse_bypass_area && lit="lights $((SECONDS - start)) s after the click" || lit="does not light in 30 s"
    note "MusE, new project: BYPASS clicked in the plug-in's window $lit; MusE's title \"$(muse_title)\" (muse-bypass.png)"
  fi
  muse_quit "new project, after the edits in the plug-in's window"
else
  note "MusE, new project: the project did not open"
fi

# 2. Reopened.
if muse_start reopened; then
  if muse_open; then
    muse_shot reopened
    note "MusE, reopened: the plug-in's window opens $(muse_place); its preset box reads \"$(muse_preset reopened)\", BYPASS is $(muse_alike reopened before-preset $muse_bypass_area && echo off || echo on) (muse-reopened.png)"
  else
    note "MusE, reopened: the plug-in's window did not open"
  fi
  # MusE's own controls, before the render marks the project modified.
  muse_slot_menu $muse_bypass_item || note "MusE, reopened: the rack's menu did not open"
  if await 10 muse_modified; then
    note "MusE, reopened: Bypass in MusE's rack marks the project modified: \"$(muse_title)\""
  else
    note "MusE, reopened: Bypass in MusE's rack leaves the title \"$(muse_title)\""
  fi
  if muse_generic; then
    muse_click "$generic" 122 79  # Enabled
    import -window "$generic" "$out/muse-generic-enabled.png"
    if await 10 muse_modified; then
      note "MusE, reopened: Enabled unticked in MusE's window for the plug-in marks the project modified: \"$(muse_title)\" (muse-generic-enabled.png)"
    else
      note "MusE, reopened: Enabled unticked in MusE's window for the plug-in leaves the title \"$(muse_title)\" (muse-generic-enabled.png)"
    fi
    muse_click "$generic" 122 79
    muse_close "$generic" || note "MusE, reopened: MusE's window for the plug-in did not close"
  else
    note "MusE, reopened: MusE's window for the plug-in did not open"
  fi
  muse_render rack-bypass "reopened, the plug-in off in MusE's rack"
  muse_slot_menu $muse_bypass_item || note "MusE, reopened: the rack's menu did not open"
  if [ -n "$muse_plugin" ] && muse_kick_preset && muse_await_area reopened reopened-preset differs 1880 960 0 0; then
    muse_save reopened
    muse_saved reopened "reopened, a preset chosen and saved"
  else
    note "MusE, reopened: no preset chosen (${muse_menu_wait:-no plug-in window})"
  fi
  muse_quit "reopened, saved"
else
  note "MusE, reopened: the project did not open"
fi

# 3. Opened once more.
if muse_start saved; then
  if muse_open; then
    muse_shot saved
    note "MusE, saved and opened again: the preset box reads \"$(muse_preset saved)\" (muse-saved.png)"
  else
    note "MusE, saved and opened again: the plug-in's window did not open"
  fi
  muse_quit "saved and opened again"
else
  note "MusE, saved and opened again: the project did not open"
fi

# 4. The render with MusE's latency correction (Settings > Global Settings
# > Latency: "Enable latency correction/compensation"), in real time
# (Audio: "Try to use Jack Freewheel" off); then with the latency the
# panel's status line shows set in MusE's settings for the plug-in
# ("Override reported latency"), as those write the project, in freewheel
# and in real time.
muse_latency() {  # NAME LABEL SETTING...
  local name=$1 label=$2
  shift 2
  muse_config "<enableLatencyCorrection>1</enableLatencyCorrection>" "$@"
  if muse_start "$name"; then
    muse_render "$name" "$label"
    muse_quit "$label"
  else
    note "MusE, $label: the project did not open"
  fi
}
muse_latency correction "latency correction on, rendered in real time" "<freewheelMode>0</freewheelMode>"
latency=$(muse_panel_text editor 300 30 1600 995 | grep -o 'LATENCY [0-9]*' | grep -o '[0-9]*' || true)
sed -i "0,/<\/plugin>/s//<quirks><ovrRepAudLat>1<\/ovrRepAudLat><latOvrVal>${latency:-0}<\/latOvrVal><\/quirks><\/plugin>/" "$mu/trial.med"
muse_latency override-freewheel "latency correction on, MusE's latency override at ${latency:-none} (the panel's), rendered in freewheel"
muse_latency override "latency correction on, MusE's latency override at ${latency:-none} (the panel's), rendered in real time" "<freewheelMode>0</freewheelMode>"
muse_config

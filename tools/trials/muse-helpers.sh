# Sourced by trials/muse.sh: MusE started, driven and read back. Takes
# from tools/host-trials: note, await, window, out, summary, trials, pids;
# from trials/muse.sh: mu (MusE's folder: the project, scratch pictures).
# The clicks go to places in MusE's default layout and in the panel's
# design (1880 x 1044) scaled to the plug-in's window: the pictures show
# what they hit.

muse_origin() { xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }'; }
muse_size() { xwininfo -id "$1" | awk '/Width/ { w = $2 } /Height/ { h = $2 } END { print w, h }'; }
muse_frame() { muse_origin "$(xwininfo -id "$1" -tree | awk '/Parent window id/ { print $4 }')"; }
muse_text() {  # PICTURE [CROP]: the words in a picture
  convert "$1" ${2:+-crop "$2" +repage} -colorspace gray -negate -scale 300% "$mu/ocr.png"
  tesseract "$mu/ocr.png" - 2>/dev/null
}
# A window is settled once it stays in place and two pictures 300 ms apart
# are alike and not blank: Qt maps a window before the window manager has
# placed it and before it has drawn, and takes no input before that. Alike
# leaves room for a text cursor's blink; MusE's main window never is (its
# status bar shows the load).
muse_settled() {
  local at
  at=$(muse_origin "$1")
  import -window "$1" "$mu/still-a.png"
  sleep 0.3
  import -window "$1" "$mu/still-b.png"
  [ "$(muse_origin "$1")" = "$at" ] &&
    (($(compare -metric AE "$mu/still-a.png" "$mu/still-b.png" null: 2>&1) < 64)) &&
    [ "$(convert "$mu/still-a.png" -format '%[fx:standard_deviation > 0]' info:)" = 1 ]
}
muse_dialog() {  # TITLE: the dialog's window once it has settled
  local w
  await 20 window "$1" && w=$(window "$1") && await 20 muse_settled "$w" && echo "$w"
}
# A click in a window brought to the front first, as the user brings a
# window covered by another (the plug-in's window opens over MusE's).
muse_click() {  # WINDOW X Y [COUNT [BUTTON]]
  local x y
  xdotool windowactivate --sync "$1"
  read -r x y < <(muse_origin "$1")
  xdotool mousemove $((x + $2)) $((y + $3)) click --repeat "${4:-1}" --delay 80 "${5:-1}"
}
# Closed as a user closes a window (Alt+F4 in openbox).
muse_close() { xdotool windowactivate --sync "$1" key alt+F4 && await 10 eval "! xwininfo -id $1 | grep -q IsViewable"; }
# Qt's menus are windows of their own without a title, named after the
# program; the framework's (the plug-in's) are named "menu".
muse_menu() {
  local w
  for w in $(xwininfo -root -children | awk '/"MusE": \("muse" "MusE"\)/ { print $1 }'); do
    xwininfo -id "$w" | grep -q IsViewable && echo "$w" && return 0
  done
  return 1
}
# The framework's sit right under the root window, first in its tree, being
# on top. The tree is read whole before it is searched: a grep -q on it
# quits at the first lines, the rest of the tree's writing then ends
# xwininfo with SIGPIPE, and with pipefail the check fails with the menu in
# sight. The tree fails too where a window goes while it is read, which
# says nothing about the menus.
muse_juce_menus() {  # the framework's mapped menus
  local tree w
  tree=$(xwininfo -root -tree) || return 1
  for w in $(awk '/"menu":/ { print $1 }' <<<"$tree"); do
    [[ "$(xwininfo -id "$w" 2>/dev/null)" != *IsViewable* ]] || echo "$w"
  done
}
# A menu is open as a user sees it once it is mapped and has settled.
muse_juce_menu() {  # the open menu's window
  local w
  for w in $(muse_juce_menus); do muse_settled "$w" && echo "$w" && return 0; done
  return 1
}
muse_juce_menu_gone() { local menus; menus=$(muse_juce_menus) && [ -z "$menus" ]; }

# MusE itself: started with the project, its title, quit.
muse_config() {  # SETTING...: MusE's settings file, as Settings > Global Settings writes it
  mkdir -p "$HOME/.config/MusE/MusE"
  # MusE's first start shows a splash screen and a tip of the day over the
  # window; a user switches both off once. The rest is MusE's own default.
  cat >"$HOME/.config/MusE/MusE/MusE-seq.cfg" <<XML
<?xml version="1.0"?>
<muse version="3.3">
  <configuration>
    <showSplashScreen>0</showSplashScreen>
    <didYouKnow>0</didYouKnow>
    $*
    </configuration>
  </muse>
XML
}
muse_gone() { [ ! -e "/proc/$muse_pid" ] || grep -q '^[0-9]* ([^)]*) Z' "/proc/$muse_pid/stat"; }
muse_start() {  # NAME: MusE with the project; its log in muse-NAME.log
  muse_plugin="" muse_menu_wait=""
  muse "$mu/trial.med" >"$out/muse-$1.log" 2>&1 &
  muse_pid=$!
  pids+=($muse_pid)
  # The project is loaded and shown once the log says so.
  await 90 grep -q "^Total start-up time" "$out/muse-$1.log" && await 20 window "^MusE Project: trial" || return 1
  muse_main=$(window "^MusE Project: trial")
}
muse_title() { xdotool getwindowname "$muse_main"; }
muse_modified() { muse_title | grep -q "<unsaved changes>"; }
muse_save() {  # LABEL: Ctrl+S
  xdotool windowactivate --sync "$muse_main" key ctrl+s
  await 20 eval '! muse_modified' || note "MusE, $1: Ctrl+S did not save"
}
# File > Quit (MusE binds no key to it); notes whether MusE asks to save,
# and then answers Skip.
muse_quit() {  # LABEL
  xdotool windowactivate --sync "$muse_main" key alt+f
  await 10 muse_menu && xdotool key Up Return
  if await 10 window "^MusE$"; then
    note "MusE, $1: quitting asks to save"
    xdotool windowactivate --sync "$(window "^MusE$")" key alt+k
  elif muse_gone; then
    note "MusE, $1: quitting asks nothing"
  fi
  await 20 muse_gone || { note "MusE, $1: MusE did not quit"; kill "$muse_pid" 2>/dev/null || true; }
  wait "$muse_pid" 2>/dev/null || true
}
muse_saved() {  # NAME LABEL: what the saved project keeps (a copy in muse-NAME.med)
  cp "$mu/trial.med" "$out/muse-$1.med"
  python3 "$trials/muse-project.py" "$mu/trial.med" "$mu/state-$1" | sed "s/^/MusE, $2: /" | tee -a "$summary" &&
    python3 "$trials/lv2-state.py" "$mu/state-$1" | sed "s/^/MusE, $2: saved, /" | tee -a "$summary" ||
    note "MusE, $2: no plug-in state in the project"
}
# Audio > Render Downmix to a File..., 32-bit float; notes how late the
# clicks come.
muse_render() {  # NAME LABEL
  local dialog
  rm -f "$out/muse-$1.wav"
  xdotool windowactivate --sync "$muse_main" key alt+a
  await 10 muse_menu && xdotool key Down Return
  if ! dialog=$(muse_dialog "^Set Downmix Wavefile"); then
    note "MusE, $2: the render's dialog did not open"
    return
  fi
  muse_click "$dialog" 200 35  # the file's path
  xdotool type "$out/muse-$1.wav"
  xdotool key Tab Tab Tab End Return  # the last format
  # A render in real time takes the 4 s.
  if await 60 python3 "$trials/muse-clicks.py" whole "$out/muse-$1.wav"; then
    note "MusE, $2: Render Downmix brings the clicks $(python3 "$trials/muse-clicks.py" offset "$out/muse-$1.wav") (muse-$1.wav)"
  else
    note "MusE, $2: Render Downmix wrote no 4 s to muse-$1.wav"
  fi
}

# The track's effect rack in the strip left of the track list: its first
# slot, and the items of the menu it opens under the pointer.
muse_slot() { muse_click "$muse_main" 32 197 "${1:-1}"; }
muse_bypass_item=105 muse_generic_item=129
muse_slot_menu() {  # ITEM: clicks the item ITEM pixels below the menu's top
  local x y
  muse_click "$muse_main" 32 197 1 3
  await 10 muse_menu || return 1
  read -r x y < <(muse_origin "$(muse_menu)")
  xdotool mousemove $((x + 60)) $((y + $1)) click 1
}
# MusE's window for the plug-in is titled "Track 1: DRAVO TARVEL LV2-0 : URI",
# the plug-in's own "Track 1: DRAVO TARVEL LV2" and MusE's name.
muse_plugin_window() {  # generic | native
  local w
  for w in $(xdotool search --onlyvisible --name "^Track 1: DRAVO TARVEL LV2" 2>/dev/null); do
    case "$(xdotool getwindowname "$w")" in
      *"LV2-0 : "*) [ "$1" = generic ] && echo "$w" && return 0 ;;
      *) [ "$1" = native ] && echo "$w" && return 0 ;;
    esac
  done
  return 1
}
muse_generic() {  # MusE's window for the plug-in, opened from the rack's menu, in front
  muse_slot_menu $muse_generic_item && await 20 muse_plugin_window generic || return 1
  generic=$(muse_plugin_window generic)
  xdotool windowactivate --sync "$generic"
  await 20 muse_settled "$generic"
}
# The plug-in's window, opened with a double click on its slot; a project
# saved with the window open opens it itself.
muse_open() {
  grep -q "<nativegui>1</nativegui>" "$mu/trial.med" || muse_slot 2
  await 20 muse_plugin_window native && muse_plugin=$(muse_plugin_window native) && await 20 muse_settled "$muse_plugin"
}
muse_place() { echo "at $(muse_origin "$muse_plugin" | tr ' ' ,) (its frame at $(muse_frame "$muse_plugin" | tr ' ' ,)), $(muse_size "$muse_plugin" | tr ' ' x)"; }
muse_away() {  # the pointer right of the plug-in's window, whose buttons light under it
  local x y w h
  read -r x y < <(muse_origin "$muse_plugin")
  read -r w h < <(muse_size "$muse_plugin")
  xdotool mousemove $((x + w + 10)) "$y"
}
muse_shot() {  # NAME: muse-NAME.png, a picture of the plug-in's window in front and at rest
  xdotool windowactivate --sync "$muse_plugin"
  muse_away
  await 20 muse_settled "$muse_plugin" || true
  import -window "$muse_plugin" "$out/muse-$1.png"
}
# The panel: clicks and areas in its design's coordinates.
muse_scale() { echo $(($1 * $(muse_size "$muse_plugin" | cut -d' ' -f1) / 1880)); }
muse_panel() { muse_click "$muse_plugin" "$(muse_scale "$1")" "$(muse_scale "$2")"; }  # X Y
muse_area() {  # NAME W H X Y: the area as a crop of the picture muse-NAME.png
  local w
  w=$(identify -format %w "$out/muse-$1.png")
  echo "$(($2 * w / 1880))x$(($3 * w / 1880))+$(($4 * w / 1880))+$(($5 * w / 1880))"
}
muse_panel_text() { muse_text "$out/muse-$1.png" "$(muse_area "$@")"; }  # NAME W H X Y
muse_preset() { muse_panel_text "$1" 229 43 71 964 | head -n1; }  # NAME: the preset box's text
muse_bypass_area="170 35 40 995"
muse_alike() {  # NAME OTHER W H X Y: whether two pictures show the area alike
  local name=$1 other=$2
  shift 2
  [ "$(compare -metric AE -crop "$(muse_area "$name" "$@")" "$out/muse-$name.png" "$out/muse-$other.png" null: 2>&1)" = 0 ]
}
muse_area_is() {  # NAME NEW differs|alike W H X Y: a picture muse-NEW.png now, its area compared
  local name=$1 new=$2 want=$3
  shift 3
  import -window "$muse_plugin" "$out/muse-$new.png"
  if muse_alike "$name" "$new" "$@"; then [ "$want" = alike ]; else [ "$want" = differs ]; fi
}
# After a click in the panel: whether the area comes to differ from the
# picture muse-NAME.png (or to be alike), the pointer away, with the
# deadline of muse_juce_pick.
muse_await_area() { muse_away && await 30 muse_area_is "$@"; }  # NAME NEW differs|alike W H X Y
# Opens the menu of the panel's button at X Y and clicks at DX DY from the
# menu's top left corner, arithmetic that may use the menu's size mw x mh.
# muse_menu_wait keeps how long the menu took to be mapped (to the
# check's 0.2 s); muse-no-menu.png shows the screen where it did not come
# or did not settle.
muse_juce_pick() {  # X Y DX DY
  local menu mw mh mx my start
  muse_panel "$1" "$2"
  start=$EPOCHREALTIME
  muse_menu_wait="no menu in 30 s"
  await 30 eval '[ -n "$(muse_juce_menus)" ]' || { import -window root "$out/muse-no-menu.png"; return 1; }
  muse_menu_wait="its menu came $(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s after the click"
  await 10 muse_juce_menu && menu=$(muse_juce_menu) || { muse_menu_wait+=", not settled in 10 s"; import -window root "$out/muse-no-menu.png"; return 1; }
  read -r mw mh < <(muse_size "$menu")
  read -r mx my < <(muse_origin "$menu")
  xdotool mousemove $((mx + $3)) $((my + $4)) click 1
  await 30 muse_juce_menu_gone && await 20 muse_settled "$muse_plugin"
}
# The size menu's ITEM (1..6: 50, 75, 100, 125, 150, 200 %), in equal rows.
muse_size_menu() { muse_juce_pick 1687 983 "mw / 2" "1 + (2 * $1 - 1) * (mh - 2) / 12"; }
# The preset menu's second entry, after "Default" and a heading.
muse_kick_preset() { muse_juce_pick 197 981 50 49; }

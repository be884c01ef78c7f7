#!/usr/bin/env python3
"""Finds an effect in Audacity's menus and prints the keys that choose it
there, for xdotool, counted from the menu's end (where nothing that can be
greyed out follows):
  audacity-menu.py effect NAME < MENUS
    MENUS is the answer to "GetInfo: Type=Menus Format=Brief". Prints the
    menu path on the first line, then the keys for the Effect menu opened
    with Alt+C (its first item then chosen).
  audacity-menu.py realtime NAME REGISTRY
    REGISTRY is Audacity's pluginregistry.cfg. Prints the vendor, then the
    keys for the Realtime Effects panel's "Add effect" menu (nothing
    chosen): one submenu per vendor of the enabled realtime effects, in
    Audacity's order (vendors, then names, compared as plain strings), and
    "Get more effects..." last.
Exits 1 when the effect is not there."""
import re
import sys


def effect_menu(name):
    entries = []  # (level, label) of the Effect menu
    inside = False
    for line in sys.stdin:
        found = re.match(r'\s*(\d+) \d+ "((?:[^"\\]|\\.)*)"', line)
        if not found:
            continue
        level, label = int(found.group(1)), found.group(2)
        if level == 0:
            inside = label == "Effect"
        elif inside and label != "----":
            entries.append((level, label))
    mine = [i for i, (_, label) in enumerate(entries) if label.rstrip(".") == name]
    if not mine:
        sys.exit(1)
    at = mine[0]
    top = at
    while entries[top][0] != 1:
        top -= 1
    after = sum(1 for level, _ in entries[top + 1 :] if level == 1)
    keys = ["Up"] * (after + 1)
    path = ["Effect", entries[top][1]]
    if top != at:
        keys += ["Right"] + ["Down"] * sum(1 for level, _ in entries[top + 1 : at] if level == 2)
        path.append(entries[at][1])
    keys.append("Return")
    print(" > ".join(path))
    print(" ".join(keys))


def realtime_menu(name, registry):
    effects = []
    for section in re.split(r"\n(?=\[)", open(registry, encoding="utf-8").read()):
        if not section.startswith("[pluginregistry/Effect/"):
            continue
        d = dict(line.split("=", 1) for line in section.splitlines()[1:] if "=" in line)
        if d.get("EffectType") == "Process" and d.get("Enabled") == "1" and d.get("EffectRealtime", "0") != "0":
            effects.append((d.get("Vendor") or "Unknown", d.get("Symbol", "")))
    effects.sort()
    vendors = sorted({vendor for vendor, _ in effects})
    mine = [e for e in effects if e[1] == name]
    if not mine:
        sys.exit(1)
    vendor = mine[0][0]
    # Up from nothing chosen takes the last item, "Get more effects...".
    keys = ["Up"] * (1 + len(vendors) - vendors.index(vendor))
    keys += ["Right"] + ["Down"] * [s for v, s in effects if v == vendor].index(name) + ["Return"]
    print(vendor)
    print(" ".join(keys))


if sys.argv[1:2] == ["effect"]:
    effect_menu(sys.argv[2])
elif sys.argv[1:2] == ["realtime"]:
    realtime_menu(sys.argv[2], sys.argv[3])
else:
    sys.exit(__doc__)

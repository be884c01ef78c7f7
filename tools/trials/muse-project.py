#!/usr/bin/env python3
"""Reads a MusE project (.med): prints what MusE keeps of its own for the
first LV2 plug-in in a track's rack (its <control> values, which are the
control ports, and the track's automation lanes for the rack, controller
ids from 4096 on), then writes the plug-in's own state that MusE saved
(<customData>: a Qt data stream of the LV2 state's properties, zlib-packed
behind a four-byte length, base64) as OUT/state.ttl, for trials/lv2-state.py
to read.
  muse-project.py PROJECT.med OUT"""
import base64
import os
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

project, target = sys.argv[1], sys.argv[2]
track = next((t for t in ET.parse(project).getroot().iter("wavetrack") if t.find("plugin[@uri]") is not None), None)
if track is None:
    sys.exit("no plug-in in a wave track's rack in " + project)
plugin = track.find("plugin[@uri]")
controls = [f"{c.get('name')} = {c.get('val')}" for c in plugin.findall("control")]
lanes = [c.get("id") for c in track.findall("controller") if int(c.get("id")) >= 4096]
print(f"MusE keeps for {plugin.get('label')}: " + (", ".join(controls) or "no values") +
      f"; automation lanes for the rack: {len(lanes)}")

custom = plugin.find("customData")
if custom is None:
    sys.exit("no saved plug-in state in " + project)
data = zlib.decompress(base64.b64decode("".join(custom.text.split()))[4:])
pos = 0


def take(count):
    global pos
    pos += count
    return data[pos - count : pos]


def text():
    size = struct.unpack(">I", take(4))[0]
    return "" if size == 0xFFFFFFFF else take(size).decode("utf-16-be")


def variant():
    kind = struct.unpack(">I", take(4))[0]
    take(1)  # whether it is null
    if kind == 10:
        return text()
    if kind == 12:
        return take(struct.unpack(">I", take(4))[0]).decode("ascii").rstrip("\0")
    if kind == 6:
        return struct.unpack(">d", take(8))[0]
    sys.exit(f"a state value of Qt type {kind} not read")


values = {}
for _ in range(struct.unpack(">I", take(4))[0]):
    key, _kind, value = text(), text(), variant()
    values[key] = value
state = next((v for k, v in values.items() if k.endswith("StateString")), None)
if state is None:
    sys.exit("no StateString among the saved properties: " + ", ".join(values))
os.makedirs(target, exist_ok=True)
with open(os.path.join(target, "state.ttl"), "w", encoding="utf-8") as out:
    out.write(f'<> <{plugin.get("uri")}:StateString> """{state}""" .\n')

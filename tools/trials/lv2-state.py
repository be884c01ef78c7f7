#!/usr/bin/env python3
"""Prints the parameters the Ardour trials change, as the LV2's own state
saved in an Ardour session holds them (the newest state.ttl under the
session folder): the framework's base64 text ("<size>.<characters>", six
bits a character, lowest bits first), then its binary XML block."""
import glob
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET

IDS = ("l_lf_boost", "r_fet_mix", "out_db")

files = glob.glob(os.path.join(sys.argv[1], "**", "state.ttl"), recursive=True)
if not files:
    sys.exit("no state.ttl in " + sys.argv[1])
newest = max(files, key=os.path.getmtime)
text = open(newest, encoding="utf-8").read()
found = re.search(r'StateString>\s+"""(.*?)"""|StateString>\s+"(.*?)"', text, re.S)
if not found:
    sys.exit("no plug-in state in " + newest)
size, chars = "".join((found.group(1) or found.group(2)).split()).split(".", 1)
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = sum(alphabet.index(c) << (6 * i) for i, c in enumerate(chars))
block = (bits & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")
magic, length = struct.unpack_from("<II", block)
if magic != 0x21324356:
    sys.exit("not a state block")
root = ET.fromstring(block[8 : 8 + length].decode("utf-8"))
values = {p.get("id"): p.get("value") for p in root.findall("PARAM")}
print("LV2 saved state: " + ", ".join(f"{i} = {values.get(i)}" for i in IDS))

#!/usr/bin/env python3
"""korvane's start functions (src/Korvane/App/start-order.txt) lie side by side in the built program.

Usage: start-functions-lie-together.py PROGRAM ORDER_FILE

Fails when the link lost the layout (another linker, a missing option, code built without a section per
function): the functions then spread over the whole binary again and the start maps megabytes more. Also
fails when the list names too few of the program's functions to be worth anything: run scripts/start-order.
"""
import subprocess
import sys

program, order_file = sys.argv[1], sys.argv[2]
listed = [line.strip() for line in open(order_file, encoding="utf-8") if line.strip() and not line.startswith("#")]
symbols = subprocess.run(["nm", "--defined-only", "-S", program], capture_output=True, text=True, check=True).stdout
copies = {}
for line in symbols.splitlines():
    fields = line.split(" ", 3)
    if len(fields) == 4 and fields[2] in "tTWw":
        copies.setdefault(fields[3], []).append((int(fields[0], 16), int(fields[1], 16)))

found = [name for name in listed if name in copies]
if len(found) < len(listed) // 2:
    sys.exit(f"FAIL: the program has only {len(found)} of the {len(listed)} functions the list names; "
             "run scripts/start-order on a fresh build")
# A name can have several copies (a static function of the same name in several files): the linker
# places every copy in the block, so the block is measured in all of them.
placed = sorted((start, length) for name in found for start, length in copies[name])
size = sum(length for _, length in placed)
# Alignment pads each function by up to 15 bytes, and the few functions the list does not name that
# share a section with one it does come along: half as much again is room enough.
first = placed[0][0]
within = sum(length for start, length in placed if start + length <= first + size * 3 // 2)
if within < 0.95 * size:
    sys.exit(f"FAIL: of the start's {size // 1024} KB of code ({len(found)} functions), only {within // 1024} KB "
             "lie in one block; the link lost their layout")
print(f"ok: {len(found)} of the {len(listed)} listed functions, {size // 1024} KB of code, lie in one block")

#!/usr/bin/env python3
"""Writes a small preset bank file with zlib and struct only, so the bank
reader is checked against a writer that shares no code with ours.

usage: write_bank.py <output file>

Content (the reading test expects exactly this):
  bank "Independent" with two sets
  set 0 "Near Field" at 48000 Hz: L->L att 0, L->R att 1, R->L att 2, R->R att 1
  set 1 "Far" at 22050 Hz: C->L att 3, C->R att -1
  attachment k holds k + 1 + i / 8 for i in 0 .. length_k - 1, lengths 5, 3, 8, 2
  attachment 4 (unused) holds 2 samples of 99
"""
import struct
import sys
import zlib

LENGTHS = [5, 3, 8, 2]

header = """<?xml version='1.0' encoding='UTF-8'?>
<!-- written by hand, not by the plug-in's own writer -->
<ImpulseBank name="Independent">
  <ImpulseSet samplingRate="48000" name="Near Field">
    <Impulse src="L" dest="L" attachment="0">
      <SampleBufferInfoBlock sampleRate="48000" bitsPerSample="24" numChannels="2" srcChannel="0" srcFile="/tmp/a.wav"/>
    </Impulse>
    <Impulse src='L' dest='R' attachment='1'/>
    <Impulse src="R" dest="L" attachment="2"></Impulse>
    <Impulse  dest = "R"  src = "R"  attachment = "1" />
  </ImpulseSet>
  <ImpulseSet name="Far" samplingRate="22050.0">
    <Impulse src="C" dest="L" attachment="3"/>
    <Impulse src="C" dest="R" attachment="-1"/>
  </ImpulseSet>
</ImpulseBank>
"""

packed = zlib.compress(header.encode("utf-8"), 6)

out = bytearray(b"VFPM")
out += struct.pack("<q", len(packed))
out += packed
for k, n in enumerate(LENGTHS):
    samples = [k + 1 + i / 8 for i in range(n)]
    out += struct.pack("<q", 4 * n)
    out += struct.pack("<%df" % n, *samples)
out += struct.pack("<q", 8) + struct.pack("<2f", 99.0, 99.0)

with open(sys.argv[1], "wb") as f:
    f.write(out)

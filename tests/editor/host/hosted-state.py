# Gives the session's Korrin Varnel a saved state that hosts an LV2 plug-in, as a project
# saved with one holds it: Ardour keeps a VST3 plug-in's state as a preset-file chunk
# (header, component state, chunk list) around the plug-in's own state block.
# Usage: hosted-state.py <session file> <LV2 URI> <normalised listen value>
import base64, re, struct, sys

session, uri, listen = sys.argv[1], sys.argv[2], sys.argv[3]
xml = ('<?xml version="1.0" encoding="UTF-8"?>\n<VARNEL version="1" mode="0"><PARAMS>'
       '<PARAM id="bypass" value="0.0"/><PARAM id="in_mid" value="0.0"/><PARAM id="in_side" value="0.0"/>'
       '<PARAM id="listen" value="%s"/><PARAM id="ms" value="1.0"/><PARAM id="out_mid" value="0.0"/>'
       '<PARAM id="out_side" value="0.0"/></PARAMS>'
       '<PLUGIN name="Hosted" format="LV2" file="%s" uniqueId="0" isInstrument="0" numInputs="2" numOutputs="2"/>'
       '</VARNEL>' % (listen, uri)).encode()
component = b'VC2!' + struct.pack('<I', len(xml) + 1) + xml + b'\0'

text = open(session).read()
old = base64.b64decode(re.search(r'<chunk>([^<]*)</chunk>', text).group(1))
assert old[:4] == b'VST3'
header = old[:40]
list_offset = 48 + len(component)
chunk = header + struct.pack('<q', list_offset) + component + b'List' + struct.pack('<I', 1) + b'Comp' + struct.pack('<qq', 48, len(component))
text = re.sub(r'<chunk>[^<]*</chunk>', '<chunk>' + base64.b64encode(chunk).decode() + '</chunk>', text, count=1)
open(session, 'w').write(text)

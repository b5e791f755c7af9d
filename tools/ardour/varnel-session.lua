-- Korrin Varnel in a headless Ardour session, run by check-in-ardour.sh:
--   ardour7-lua varnel-session.lua create <work folder>
--   ardour7-lua varnel-session.lua check <work folder> <seconds>
-- "create" builds a session with one stereo track (test signal, Korrin Varnel,
-- probe) and saves it. "check" writes a Dual mono setup into Korrin Varnel's
-- saved state in the session file (the LV2 compressor SC4, its Side instance
-- with 6 dB less makeup gain), opens the session as a project is reopened,
-- and measures the track's output for each listen choice. Two processes,
-- because in one, closing the reopened session sometimes hung in Ardour 7.3
-- (joining the dummy backend's process threads).

local step, work = arg[1], arg[2]
local seconds = tonumber (arg[3] or "2")
local hostedUri, hostedName = "http://plugin.org.uk/swh-plugins/sc4", "SC4"
local sideMakeupDb = -6
local sessionDir, sessionName = work .. "/session", "varnel"
local sessionFile = sessionDir .. "/" .. sessionName .. ".ardour"
local failures = 0

local function check (ok, what)
	print ((ok and "PASS: " or "FAIL: ") .. what)
	if not ok then failures = failures + 1 end
	return ok
end

local sessionOpen = false

local function finish ()
	if sessionOpen then close_session () end
	if failures > 0 then error (failures .. " check(s) failed", 0) end
	print ("All checks passed")
end

local function abort (what)
	check (false, what)
	finish ()
end

local function dB (x)
	if x <= 0 then return -math.huge end
	return 20 * math.log (x, 10)
end

-- Ardour keeps a VST3 plug-in's state as standard base-64 text.
local kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

local function toBase64 (data)
	local out = {}
	for i = 1, #data, 3 do
		local a, b, c = data:byte (i, i + 2)
		local n = (a << 16) | ((b or 0) << 8) | (c or 0)
		local chars = 2 + (b and 1 or 0) + (c and 1 or 0)
		for k = 1, 4 do
			local v = (n >> (6 * (4 - k))) & 63
			out[#out + 1] = k <= chars and kAlphabet:sub (v + 1, v + 1) or "="
		end
	end
	return table.concat (out)
end

local function fromBase64 (text)
	local values = {}
	for ch in text:gmatch ("[%w+/]") do values[#values + 1] = kAlphabet:find (ch, 1, true) - 1 end
	local out = {}
	for i = 1, #values, 4 do
		local n, count = 0, 0
		for k = 0, 3 do
			local v = values[i + k]
			if v then count = count + 1 end
			n = (n << 6) | (v or 0)
		end
		for k = 1, count - 1 do out[#out + 1] = string.char ((n >> (8 * (3 - k))) & 255) end
	end
	return table.concat (out)
end

-- The state block is a VST3 preset stream: "VST3", version, class ID, the
-- offset of the chunk list, the chunks, then the list of (ID, offset, size).
local function readChunks (blob)
	if blob:sub (1, 4) ~= "VST3" then return nil end
	local classId = blob:sub (9, 40)
	local listAt = string.unpack ("<i8", blob, 41)
	if blob:sub (listAt + 1, listAt + 4) ~= "List" then return nil end
	local chunks = {}
	for i = 0, string.unpack ("<i4", blob, listAt + 5) - 1 do
		local entry = listAt + 9 + 20 * i
		local offset, size = string.unpack ("<i8i8", blob, entry + 4)
		chunks[#chunks + 1] = { id = blob:sub (entry, entry + 3), data = blob:sub (offset + 1, offset + size) }
	end
	return classId, chunks
end

local function writeChunks (classId, chunks)
	local body, list, offset = {}, {}, 48
	for _, c in ipairs (chunks) do
		body[#body + 1] = c.data
		list[#list + 1] = c.id .. string.pack ("<i8i8", offset, #c.data)
		offset = offset + #c.data
	end
	return "VST3" .. string.pack ("<i4", 1) .. classId .. string.pack ("<i8", offset)
	       .. table.concat (body) .. "List" .. string.pack ("<i4", #chunks) .. table.concat (list)
end

-- Korrin Varnel's component state: the framework's XML-in-binary block
-- (magic, length, XML, zero), followed by what the framework's wrapper adds.
local kBlockMagic = 0x21324356

local function splitBlock (data)
	if #data < 9 or string.unpack ("<I4", data, 1) ~= kBlockMagic then return nil end
	local length = string.unpack ("<I4", data, 5)
	return data:sub (9, 8 + length), data:sub (10 + length)
end

local function joinBlock (xml, trailer)
	return string.pack ("<I4I4", kBlockMagic, #xml) .. xml .. "\0" .. trailer
end

-- A hosted instance's state inside the block: the framework's memory-block
-- text, the byte count, a '.', then six bits a character, lowest bits first.
local kBlockAlphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

local function toBlockBase64 (data)
	local out = { tostring (#data), "." }
	for i = 0, (#data * 8 + 5) // 6 - 1 do
		local bit = 6 * i
		local pair = (data:byte (bit // 8 + 1) or 0) | ((data:byte (bit // 8 + 2) or 0) << 8)
		local v = (pair >> (bit % 8)) & 63
		out[#out + 1] = kBlockAlphabet:sub (v + 1, v + 1)
	end
	return table.concat (out)
end

local function fromBlockBase64 (text)
	local size, chars = text:match ("^(%d+)%.(.*)$")
	if not size then return nil end
	local bytes = {}
	for i = 1, tonumber (size) do bytes[i] = 0 end
	for i = 1, #chars do
		local v = (kBlockAlphabet:find (chars:sub (i, i), 1, true) or 1) - 1
		local bit = 6 * (i - 1)
		local at = bit // 8 + 1
		local shifted = v << (bit % 8)
		if bytes[at] then bytes[at] = bytes[at] | (shifted & 255) end
		if bytes[at + 1] then bytes[at + 1] = bytes[at + 1] | (shifted >> 8) end
	end
	return string.char (table.unpack (bytes))
end

local function readSessionFile ()
	local f = io.open (sessionFile, "rb")
	if not f then return nil end
	local text = f:read ("a")
	f:close ()
	return text
end

-- Finds Korrin Varnel's state in the session file: the text, where its
-- base-64 chunk starts and ends, and the decoded chunks.
local function findVarnelState (text)
	local at = text and text:find ('name="Korrin Varnel"', 1, true)
	if not at then return nil end
	local s, e, encoded = text:find ("<chunk>([^<]*)</chunk>", at)
	if not s then return nil end
	local classId, chunks = readChunks (fromBase64 (encoded))
	if not classId then return nil end
	for _, c in ipairs (chunks) do
		if c.id == "Comp" then
			local xml, trailer = splitBlock (c.data)
			if xml then return { s = s, e = e, classId = classId, chunks = chunks, comp = c, xml = xml, trailer = trailer } end
		end
	end
	return nil
end

local function saveSession ()
	return Session:save_state ("", false, false, false, false, false) == 0
end

local function varnelXml ()
	if not saveSession () then return nil end
	local state = findVarnelState (readSessionFile ())
	return state and state.xml
end

local function findProcessor (route, name)
	local i = 0
	while true do
		local p = route:nth_processor (i)
		if p:isnil () then return nil end
		if p:name () == name then return p end
		i = i + 1
	end
end

local function xmlEscape (s)
	return (s:gsub ("&", "&amp;"):gsub ('"', "&quot;"):gsub ("<", "&lt;"):gsub (">", "&gt;"))
end

local t0 = ARDOUR.LuaAPI.monotonic_time ()
local function elapsed () return string.format ("%.1f s", (ARDOUR.LuaAPI.monotonic_time () - t0) / 1e6) end
local kListen = 4 -- Korrin Varnel's fifth parameter
local kListenValue = { Stereo = 0, Mid = 0.5, Side = 1 }

-- A new session: test signal, Korrin Varnel and the probe on one track.
local function createSession ()
	sessionOpen = create_session (sessionDir, sessionName, 48000) ~= nil
	if not sessionOpen then abort ("create a session in " .. sessionDir) end
	local tracks = Session:new_audio_track (2, 2, nil, 1, "Varnel", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if tracks:size () ~= 1 then abort ("add a stereo audio track") end
	local track = tracks:front ()

	local chain = {
		{ "Varnel Test Signal", function () return ARDOUR.LuaAPI.new_luaproc (Session, "Varnel Test Signal") end },
		{ "Korrin Varnel", function () return ARDOUR.LuaAPI.new_plugin (Session, "Korrin Varnel", ARDOUR.PluginType.VST3, "") end },
		{ "Varnel Probe", function () return ARDOUR.LuaAPI.new_luaproc (Session, "Varnel Probe") end },
	}
	for i, entry in ipairs (chain) do
		local proc = entry[2] ()
		if proc:isnil () then
			abort ("create " .. entry[1] .. (i == 2 and " (VST3 not found: is it in ~/.vst3 and scanned?)" or ""))
		end
		if track:add_processor_by_index (proc, i - 1, nil, true) ~= 0 then abort ("insert " .. entry[1] .. " on the track") end
	end
	check (true, "Korrin Varnel inserted on a stereo track between a test signal and a probe (" .. elapsed () .. ")")

	ARDOUR.LuaAPI.set_processor_param (findProcessor (track, "Korrin Varnel"), kListen, kListenValue.Mid)

	if not saveSession () then abort ("save the session") end
end

-- Host the LV2 plug-in in Dual mono through Korrin Varnel's saved state,
-- reopen the session, wait for the hosted plug-in and measure each listen.
local function checkSession ()
	local text = readSessionFile ()
	local state = findVarnelState (text)
	if not state then abort ("find Korrin Varnel's state block in " .. sessionFile) end
	check (state.xml:find ('<PARAM id="listen" value="1.0"/>', 1, true) ~= nil,
	       "the session saved Korrin Varnel's own state with listen = Mid, set through Ardour")

	-- An LV2 preset with only the port to change, in the form the framework's
	-- LV2 host writes a hosted plug-in's state.
	local sideState = string.format ('<%s/savedState>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n'
	                                 .. '\tlv2:port [\n\t\tlv2:symbol "makeup_gain" ;\n\t\tpset:value %.1f\n\t] .\n',
	                                 hostedUri, hostedUri, sideMakeupDb)
	local plugin = string.format ('<PLUGIN name="%s" format="LV2" category="" manufacturer="" version="" file="%s"'
	                              .. ' uniqueId="0" isInstrument="0" fileTime="0" infoUpdateTime="0" numInputs="2"'
	                              .. ' numOutputs="2" isShell="0" hasARAExtension="0" uid="0"/>'
	                              .. '<STATE slot="1">%s</STATE>',
	                              hostedName, hostedUri, toBlockBase64 (sideState))
	local xml, modes = state.xml:gsub ('(<VARNEL[^>]-) mode="%d+"', '%1 mode="1"', 1)
	local withPlugin, plugins = xml:gsub ("</PARAMS>", "</PARAMS>" .. plugin:gsub ("%%", "%%%%"), 1)
	if modes ~= 1 or plugins ~= 1 then abort ("write mode 1 and the PLUGIN element into the state") end
	state.comp.data = joinBlock (withPlugin, state.trailer)
	text = text:sub (1, state.s - 1) .. "<chunk>" .. toBase64 (writeChunks (state.classId, state.chunks)) .. "</chunk>" .. text:sub (state.e + 1)
	local f = io.open (sessionFile, "wb")
	f:write (text)
	f:close ()
	check (true, string.format ("saved state set to Dual mono hosting %s, the Side instance's makeup gain at %d dB", hostedUri, sideMakeupDb))

	-- Reopen the session, wait for the hosted plug-in, measure each listen.
	t0 = ARDOUR.LuaAPI.monotonic_time ()
	sessionOpen = load_session (sessionDir, sessionName) ~= nil
	if not sessionOpen then abort ("reopen the session") end
	local track = Session:route_by_name ("Varnel")
	local varnel = findProcessor (track, "Korrin Varnel")
	local probe = findProcessor (track, "Varnel Probe")
	if not varnel or not probe then abort ("find Korrin Varnel and the probe in the reopened session") end
	check (true, "session reopened (" .. elapsed () .. ")")

	-- Proxy names appear in the state only once the hosted instances are live.
	local saved
	for _ = 1, 40 do
		saved = varnelXml ()
		if saved and saved:find ('<N k="1"', 1, true) then break end
		sleep (0.25)
	end
	saved = saved or ""
	check (saved:find ('<VARNEL version="1" mode="1">', 1, true) ~= nil, "state after the load: mode 1 (Dual mono)")
	check (saved:find ('file="' .. xmlEscape (hostedUri) .. '"', 1, true) ~= nil, "state after the load: PLUGIN names " .. hostedUri)
	local function makeupIn (slot)
		local encoded = saved:match ('<STATE slot="' .. slot .. '">([^<]*)</STATE>')
		local hosted = encoded and fromBlockBase64 (encoded) or ""
		return tonumber (hosted:match ('lv2:symbol "makeup_gain" ;%s*pset:value ([-%d.eE]+)'))
	end
	check (makeupIn (0) == 0 and makeupIn (1) == sideMakeupDb,
	       string.format ("state after the load: each instance's own state, makeup gain %s dB on Mid, %s dB on Side",
	                      tostring (makeupIn (0)), tostring (makeupIn (1))))
	check (saved:find ('<N k="0" i="0" name="Mid: ', 1, true) and saved:find ('<N k="1" i="0" name="Side: ', 1, true),
	       "state after the load: proxies named for the Mid and the Side instance (" .. elapsed () .. ")")

	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	local shm = probe:to_insert ():plugin (0):to_luaproc ():shmem ()

	local function measure ()
		shm:atomic_set_int (0, 1)
		sleep (seconds)
		shm:atomic_set_int (0, 0)
		sleep (0.1)
		local n = shm:atomic_get_int (1)
		local r = shm:to_float (2):array ()
		local function rms (i) return n > 0 and math.sqrt (r[i] / n) or 0 end
		return { n = n, peakL = r[1], peakR = r[2], peakDiff = r[3], peakSum = r[4],
		         rmsL = rms (5), rmsR = rms (6), rmsDiff = rms (7), rmsSum = rms (8), bad = r[9] }
	end

	-- The test signal: Mid 0.35 at 220 Hz, Side 0.15 at 1320 Hz, so RMS 0.35/sqrt 2
	-- and 0.15/sqrt 2. The compressor's ratio is 1:1, so only its makeup gain
	-- counts: none on Mid, the Side instance's on Side.
	local midRms = 0.35 / math.sqrt (2)
	local sideRms = 0.15 / math.sqrt (2) * 10 ^ (sideMakeupDb / 20)
	local function near (actual, expected) return math.abs (dB (actual) - dB (expected)) < 0.5 end

	local cases = {
		{ listen = "Mid", equal = "left = right = Mid", ok = function (m) return m.peakDiff < 1e-6 and near (m.rmsL, midRms) end },
		{ listen = "Side", equal = "left = -right = Side", ok = function (m) return m.peakSum < 1e-6 and near (m.rmsL, sideRms) end },
		{ listen = "Stereo", equal = "left + right = 2 Mid, left - right = 2 Side", ok = function (m) return near (m.rmsDiff, 2 * sideRms) and near (m.rmsSum, 2 * midRms) end },
	}
	for _, c in ipairs (cases) do
		ARDOUR.LuaAPI.set_processor_param (varnel, kListen, kListenValue[c.listen])
		sleep (0.2)
		local m = measure ()
		print (string.format ("  listen %-6s %d samples, left %.1f dB RMS (peak %.4f), right %.1f dB RMS (peak %.4f), |L-R| peak %.2g, |L+R| peak %.2g, not finite %d",
		                      c.listen, m.n, dB (m.rmsL), m.peakL, dB (m.rmsR), m.peakR, m.peakDiff, m.peakSum, math.floor (m.bad)))
		check (m.n >= 0.9 * seconds * 48000, "listen " .. c.listen .. ": audio ran (" .. m.n .. " samples)")
		check (m.bad == 0 and m.rmsL > 1e-3 and m.rmsR > 1e-3, "listen " .. c.listen .. ": output finite and not silent")
		check (c.ok (m), "listen " .. c.listen .. ": " .. c.equal .. " at the expected level")
	end

	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
end

if step == "create" then
	createSession ()
elseif step == "check" then
	checkSession ()
else
	abort ("unknown step " .. tostring (step))
end
finish ()

-- Korrin Varnel in a headless Ardour session, run by check-in-ardour.sh:
--   ardour7-lua varnel-session.lua create <work folder>
--   ardour7-lua varnel-session.lua check <work folder> <seconds>
--   ardour7-lua varnel-session.lua reopen <work folder> <seconds>
-- "create" builds a session with two stereo tracks, one with a test signal,
-- Korrin Varnel and a probe, a dry one with the same signal and a probe, and
-- saves it. "check" writes a Dual mono setup into Korrin Varnel's saved state
-- in the session file (the limiter x42-dpl, which has an enable port and
-- latency, its Side instance with 6 dB less input gain), opens the session as
-- a project is reopened, automates the Mid instance's input gain through
-- Ardour's own automation of Korrin Varnel's proxy, measures the output for
-- each listen choice and at both automated values, checks the latency against
-- the dry track, and saves. "reopen" opens that session in a new process and
-- hears the automation and the latency again. One process a session load,
-- because in one, closing the reopened session sometimes hung in Ardour 7.3
-- (joining the dummy backend's process threads).

local step, work = arg[1], arg[2]
local seconds = tonumber (arg[3] or "2")
local hostedUri, hostedName = "http://gareus.org/oss/lv2/dpl#stereo", "x42-dpl - Digital Peak Limiter Stereo"
local gainSymbol, gainName, gainLow, gainHigh = "gain", "Input Gain", -10, 30
local sideGainDb = -6
-- The automation: the Mid instance's input gain at the first value for a
-- minute, then at the second.
local automatedDb, laterDb, laterAt = 4, -2, 60
local sessionDir, sessionName = work .. "/session", "varnel"
local sessionFile = sessionDir .. "/" .. sessionName .. ".ardour"
local rate = 48000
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

-- The state codecs, shared with the crash steps.
local codec = dofile (os.getenv ("VARNEL_ARDOUR_SCRIPTS") .. "/varnel-state.lua")
local toBase64, fromBase64, readChunks, writeChunks = codec.toBase64, codec.fromBase64, codec.readChunks, codec.writeChunks
local splitBlock, joinBlock, toBlockBase64, fromBlockBase64 = codec.splitBlock, codec.joinBlock, codec.toBlockBase64, codec.fromBlockBase64
local xmlEscape = codec.xmlEscape

local function readSessionFile ()
	local f = io.open (sessionFile, "rb")
	if not f then return nil end
	local text = f:read ("a")
	f:close ()
	return text
end

-- The LV2 build's ways, when check-in-ardour.sh --lv2 names them.
local lv2Format = os.getenv ("VARNEL_ARDOUR_LV2")
local lv2 = lv2Format and dofile (lv2Format) ({ splitBlock = splitBlock, joinBlock = joinBlock,
                                                 toBlockBase64 = toBlockBase64, fromBlockBase64 = fromBlockBase64 })

-- Finds Korrin Varnel's state in the session file: the text, where its
-- base-64 chunk starts and ends, and the decoded chunks.
local function findVarnelState (text)
	if lv2 then return lv2.findState (text, sessionDir) end
	return codec.findVst3State (text)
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


local t0 = ARDOUR.LuaAPI.monotonic_time ()
local function elapsed () return string.format ("%.1f s", (ARDOUR.LuaAPI.monotonic_time () - t0) / 1e6) end
local kListenValue = { Stereo = 0, Mid = 0.5, Side = 1 }
local kOnset = 11 -- the probe's shared int that holds the first sound since the roll began
local kOwnParameters = 7 -- Korrin Varnel's own parameters come first in its list

-- The index Ardour gives the first of a processor's parameters whose name matches.
local function parameterIndex (proc, matches)
	local plugin = proc:to_insert ():plugin (0)
	for j = 0, plugin:parameter_count () - 1 do
		if matches (plugin:parameter_label (j)) then return j end
	end
	return nil
end

local function setListen (varnel, listen)
	if lv2 then
		if not lv2.setListen (varnel, listen, varnelXml) then abort ("find Korrin Varnel's Listen parameter in Ardour") end
		return
	end
	local j = parameterIndex (varnel, function (name) return name == "Listen" end)
	if not j then abort ("find Korrin Varnel's Listen parameter in Ardour") end
	ARDOUR.LuaAPI.set_processor_param (varnel, j, kListenValue[listen])
end

-- The hosted gain's normalised value, as a proxy forwards it.
local function normalisedGain (db) return (db - gainLow) / (gainHigh - gainLow) end

local function addTrack (name, chain)
	local tracks = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	if tracks:size () ~= 1 then abort ("add the stereo audio track " .. name) end
	local track = tracks:front ()
	for i, proc in ipairs (chain) do
		local p = proc.make ()
		if p:isnil () then abort ("create " .. proc.name .. (proc.hint or "")) end
		if track:add_processor_by_index (p, i - 1, nil, true) ~= 0 then abort ("insert " .. proc.name .. " on " .. name) end
	end
	return track
end

-- A new session: test signal, Korrin Varnel and the probe on one track; the
-- same signal and a probe on a dry one.
local function createSession ()
	sessionOpen = create_session (sessionDir, sessionName, rate) ~= nil
	if not sessionOpen then abort ("create a session in " .. sessionDir) end
	local signal = { name = "Varnel Test Signal", make = function () return ARDOUR.LuaAPI.new_luaproc (Session, "Varnel Test Signal") end }
	local probe = { name = "Varnel Probe", make = function () return ARDOUR.LuaAPI.new_luaproc (Session, "Varnel Probe") end }
	local varnel = { name = "Korrin Varnel", hint = lv2 and " (LV2 not found: is it in ~/.lv2?)" or " (VST3 not found: is it in ~/.vst3 and scanned?)",
	                 make = function () return lv2 and lv2.newPlugin () or ARDOUR.LuaAPI.new_plugin (Session, "Korrin Varnel", ARDOUR.PluginType.VST3, "") end }
	local track = addTrack ("Varnel", { signal, varnel, probe })
	addTrack ("Dry", { signal, probe })
	check (true, "Korrin Varnel inserted on a stereo track between a test signal and a probe, a dry track beside it (" .. elapsed () .. ")")

	setListen (findProcessor (track, "Korrin Varnel"), "Mid")

	if not saveSession () then abort ("save the session") end
end

-- Opens the session saved by the step before, finds the processors and waits
-- for the hosted instances: the proxy names appear in the state only then.
local function openSession ()
	t0 = ARDOUR.LuaAPI.monotonic_time ()
	sessionOpen = load_session (sessionDir, sessionName) ~= nil
	if not sessionOpen then abort ("reopen the session") end
	local s = { track = Session:route_by_name ("Varnel"), dry = Session:route_by_name ("Dry") }
	if s.track:isnil () or s.dry:isnil () then abort ("find the tracks Varnel and Dry in the reopened session") end
	s.varnel = findProcessor (s.track, "Korrin Varnel")
	s.probe = findProcessor (s.track, "Varnel Probe")
	s.dryProbe = findProcessor (s.dry, "Varnel Probe")
	if not s.varnel or not s.probe or not s.dryProbe then abort ("find Korrin Varnel and the probes in the reopened session") end
	check (true, "session reopened (" .. elapsed () .. ")")

	for _ = 1, 40 do
		s.saved = varnelXml ()
		if s.saved and s.saved:find ('<N k="1"', 1, true) then break end
		sleep (0.25)
	end
	s.saved = s.saved or ""
	check (s.saved:find ('<N k="0" i="0" name="Mid: ', 1, true) and s.saved:find ('<N k="1" i="0" name="Side: ', 1, true),
	       "state after the load: proxies named for the Mid and the Side instance (" .. elapsed () .. ")")
	-- Where the hosted plug-in runs: check-in-ardour.sh --process sets it for a new Korrin Varnel.
	local process, helpers = os.getenv ("VARNEL_BENCH_PROCESS"), codec.helperCount ()
	check ((process == "own" and helpers == 1) or (process == "in" and helpers == 0) or process == nil,
	       string.format ("the plug-in runs %s: %d helper process(es) of Ardour's", process == "in" and "in Ardour's process" or "in a helper process", helpers))
	return s
end

-- The proxy that drives the Mid instance's input gain: its slot from the saved
-- names, and the index under which Ardour lists it. Ardour 7.3 keeps the name
-- it read when it created the plug-in; later versions follow the renaming.
local function gainControl (s)
	local index = s.saved:match ('<N k="0" i="(%d+)" name="Mid: ' .. gainName .. '"')
	if not check (index ~= nil, "state after the load: a proxy named Mid: " .. gainName) then abort ("find the proxy") end
	local slot = tonumber (index) + 1
	if lv2 then
		local c = lv2.slotControl (s.varnel, slot)
		if not check (c ~= nil, string.format ("Ardour lists slot %d, which drives Mid: %s, as an LV2 property", slot, gainName)) then
			abort ("automate the hosted plug-in through Ardour")
		end
		return c
	end
	local plugin = s.varnel:to_insert ():plugin (0)
	local j = parameterIndex (s.varnel, function (name) return name == "Slot " .. slot or name == "Mid: " .. gainName end)
	if not check (j ~= nil, string.format ("Ardour lists slot %d, which drives Mid: %s, among Korrin Varnel's %d parameters",
	                                       slot, gainName, plugin:parameter_count ())) then
		abort ("automate the hosted plug-in through Ardour")
	end
	local al, cl = ARDOUR.LuaAPI.plugin_automation (s.varnel, j)
	local ac = s.varnel:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, j), false)
	if al:isnil () or ac:isnil () then abort ("find the automation of Ardour's parameter " .. j) end
	return { slot = slot, index = j, list = cl, control = ac }
end

-- A port's value in a hosted instance's state, as Korrin Varnel saves it.
local function hostedPort (saved, slot, symbol)
	local encoded = saved:match ('<STATE slot="' .. slot .. '">([^<]*)</STATE>')
	local hosted = encoded and fromBlockBase64 (encoded) or ""
	return tonumber (hosted:match ('lv2:symbol "' .. symbol .. '" ;%s*pset:value ([-%d.eE]+)'))
end

-- The settings nobody automated must stay as the hosted state has them: Ardour
-- sends its copy of every value back to the plug-in after a load.
local function checkUntouched (when)
	local saved = varnelXml () or ""
	local values, ok = {}, true
	for _, p in ipairs ({ { 0, "enable", 1 }, { 0, "threshold", -1 }, { 1, "enable", 1 }, { 1, "threshold", -1 }, { 1, gainSymbol, sideGainDb } }) do
		local v = hostedPort (saved, p[1], p[2])
		ok = ok and v ~= nil and math.abs (v - p[3]) < 1e-3
		values[#values + 1] = string.format ("%s %s %s", p[1] == 0 and "Mid" or "Side", p[2], tostring (v))
	end
	check (ok, when .. ": the settings nobody automated are as saved (" .. table.concat (values, ", ") .. ")")
	-- What Ardour keeps of each proxy is what the proxy reads: the limiter is enabled, so
	-- its bypass reads off, wherever it runs.
	local bypassMid, bypassSide = saved:match ('name="Mid: Bypass" v="([^"]*)"'), saved:match ('name="Side: Bypass" v="([^"]*)"')
	check (tonumber (bypassMid) == 0 and tonumber (bypassSide) == 0,
	       string.format ("%s: the proxies of the enabled limiters' bypass read off (Mid %s, Side %s)", when, tostring (bypassMid), tostring (bypassSide)))
end

local function measure (probe)
	local shm = probe:to_insert ():plugin (0):to_luaproc ():shmem ()
	shm:atomic_set_int (0, 1)
	sleep (seconds)
	-- A loaded machine may run the engine slower than the clock: wait for the audio,
	-- up to twice as long again.
	local waited = 0
	while shm:atomic_get_int (1) < seconds * rate and waited < 2 * seconds do
		sleep (0.05)
		waited = waited + 0.05
	end
	shm:atomic_set_int (0, 0)
	sleep (0.1)
	local n = shm:atomic_get_int (1)
	local r = shm:to_float (2):array ()
	local function rms (i) return n > 0 and math.sqrt (r[i] / n) or 0 end
	return { n = n, peakL = r[1], peakR = r[2], peakDiff = r[3], peakSum = r[4],
	         rmsL = rms (5), rmsR = rms (6), rmsDiff = rms (7), rmsSum = rms (8), bad = r[9] }
end

-- The test signal: Mid 0.35 at 220 Hz, Side 0.15 at 1320 Hz, so RMS 0.35/sqrt 2
-- and 0.15/sqrt 2. Below the limiter's threshold only the input gains count:
-- the automated one on Mid, the Side instance's own on Side.
local function midRms (db) return 0.35 / math.sqrt (2) * 10 ^ (db / 20) end
local sideRms = 0.15 / math.sqrt (2) * 10 ^ (sideGainDb / 20)
local function near (actual, expected) return math.abs (dB (actual) - dB (expected)) < 0.5 end

local function listenCase (listen, midDb)
	local cases = {
		Mid = { equal = "left = right = Mid", ok = function (m) return m.peakDiff < 1e-6 and near (m.rmsL, midRms (midDb)) end },
		Side = { equal = "left = -right = Side", ok = function (m) return m.peakSum < 1e-6 and near (m.rmsL, sideRms) end },
		Stereo = { equal = "left + right = 2 Mid, left - right = 2 Side",
		           ok = function (m) return near (m.rmsDiff, 2 * sideRms) and near (m.rmsSum, 2 * midRms (midDb)) end },
	}
	return cases[listen]
end

local function hear (s, listen, midDb, what)
	setListen (s.varnel, listen)
	sleep (0.3)
	local m = measure (s.probe)
	local label = "listen " .. listen .. (what and (", " .. what) or "")
	print (string.format ("  %s: %d samples, left %.1f dB RMS (peak %.4f), right %.1f dB RMS (peak %.4f), |L-R| peak %.2g, |L+R| peak %.2g, not finite %d",
	                      label, m.n, dB (m.rmsL), m.peakL, dB (m.rmsR), m.peakR, m.peakDiff, m.peakSum, math.floor (m.bad)))
	local c = listenCase (listen, midDb)
	check (m.n >= 0.9 * seconds * rate, label .. ": audio ran (" .. m.n .. " samples)")
	check (m.bad == 0 and m.rmsL > 1e-3 and m.rmsR > 1e-3, label .. ": output finite and not silent")
	check (c.ok (m), string.format ("%s: %s at the expected level (Mid %+d dB, Side %+d dB)", label, c.equal, midDb, sideGainDb))
end

-- Rolls from the start. The probes count the samples from the roll's start to
-- the first sound: Korrin Varnel's must come as many samples after the dry
-- track's as Ardour counts for it, which is what Ardour delays the dry track by.
local function rollAndCheckLatency (s)
	local reported = 0
	for _ = 1, 20 do
		reported = s.varnel:to_latent ():effective_latency ()
		if reported > 0 then break end
		sleep (0.1)
	end
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	local function onset (probe) return probe:to_insert ():plugin (0):to_luaproc ():shmem ():atomic_get_int (kOnset) end
	local wet, dry = -1, -1
	for _ = 1, 40 do
		sleep (0.05)
		wet, dry = onset (s.probe), onset (s.dryProbe)
		if wet >= 0 and dry >= 0 then break end
	end
	local trackLatency = s.track:signal_latency ()
	print (string.format ("  latency: Korrin Varnel %d samples, its track %d; first sound %d samples into the roll, %d on the dry track",
	                      reported, trackLatency, wet, dry))
	check (reported > 0 and wet >= 0 and dry >= 0 and wet - dry == reported and trackLatency == reported,
	       string.format ("latency: Ardour counts %d samples for Korrin Varnel and its track, and its output comes %d samples after the dry track's",
	                      reported, wet - dry))
end

local function locate (second)
	Session:request_locate (math.floor (second * rate), false, ARDOUR.LocateTransportDisposition.MustRoll, ARDOUR.TransportRequestSource.TRS_UI)
	sleep (0.2)
end

-- Host the limiter in Dual mono through Korrin Varnel's saved state, reopen
-- the session, automate the Mid instance's gain through Ardour, hear it, save.
local function checkSession ()
	local text = readSessionFile ()
	local state = findVarnelState (text)
	if not state then abort ("find Korrin Varnel's state block in " .. sessionFile) end
	check (state.xml:find ('<PARAM id="listen" value="1.0"/>', 1, true) ~= nil,
	       "the session saved Korrin Varnel's own state with listen = Mid, set through Ardour")

	-- An LV2 preset with only the port to change, in the form the framework's
	-- LV2 host writes a hosted plug-in's state.
	local sideState = string.format ('<%s/savedState>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n'
	                                 .. '\tlv2:port [\n\t\tlv2:symbol "%s" ;\n\t\tpset:value %.1f\n\t] .\n',
	                                 hostedUri, hostedUri, gainSymbol, sideGainDb)
	local plugin = string.format ('<PLUGIN name="%s" format="LV2" category="" manufacturer="" version="" file="%s"'
	                              .. ' uniqueId="0" isInstrument="0" fileTime="0" infoUpdateTime="0" numInputs="2"'
	                              .. ' numOutputs="2" isShell="0" hasARAExtension="0" uid="0"/>'
	                              .. '<STATE slot="1">%s</STATE>',
	                              hostedName, xmlEscape (hostedUri), toBlockBase64 (sideState))
	local xml, modes = state.xml:gsub ('(<VARNEL[^>]-) mode="%d+"', '%1 mode="1"', 1)
	local withPlugin, plugins = xml:gsub ("</PARAMS>", "</PARAMS>" .. plugin:gsub ("%%", "%%%%"), 1)
	if modes ~= 1 or plugins ~= 1 then abort ("write mode 1 and the PLUGIN element into the state") end
	if lv2 then
		lv2.writeState (state, withPlugin)
		text = nil
	end
	if text then
	state.comp.data = joinBlock (withPlugin, state.trailer)
	text = text:sub (1, state.s - 1) .. "<chunk>" .. toBase64 (writeChunks (state.classId, state.chunks)) .. "</chunk>" .. text:sub (state.e + 1)
	-- Ardour keeps a copy of every parameter's value beside the plug-in's state
	-- and sends it back after a load. Here it was read before any plug-in was
	-- hosted (every slot's default), which a session saved with the limiter
	-- chosen would not hold: the copies of the slots go.
	text = codec.dropSlotCopies (text, kOwnParameters)
	local f = io.open (sessionFile, "wb")
	f:write (text)
	f:close ()
	end
	check (true, string.format ("saved state set to Dual mono hosting %s, the Side instance's input gain at %d dB", hostedUri, sideGainDb))

	local s = openSession ()
	check (s.saved:find ('<VARNEL version="1" mode="1"[ >]') ~= nil, "state after the load: mode 1 (Dual mono)")
	check (s.saved:find ('file="' .. xmlEscape (hostedUri) .. '"', 1, true) ~= nil, "state after the load: PLUGIN names " .. hostedUri)
	check (hostedPort (s.saved, 0, gainSymbol) == 0 and hostedPort (s.saved, 1, gainSymbol) == sideGainDb,
	       string.format ("state after the load: each instance's own state, input gain %s dB on Mid, %s dB on Side",
	                      tostring (hostedPort (s.saved, 0, gainSymbol)), tostring (hostedPort (s.saved, 1, gainSymbol))))

	-- Automation as a user draws it: one value for a minute, a ramp, another.
	local gain = gainControl (s)
	local function at (second) return Temporal.timepos_t (math.floor (second * rate)) end
	gain.list:add (at (0), normalisedGain (automatedDb), false, true)
	gain.list:add (at (laterAt - 1), normalisedGain (automatedDb), false, true)
	gain.list:add (at (laterAt), normalisedGain (laterDb), false, true)
	gain.list:add (at (2 * laterAt), normalisedGain (laterDb), false, true)
	gain.control:set_automation_state (ARDOUR.AutoState.Play)
	check (gain.control:automation_state () == ARDOUR.AutoState.Play,
	       string.format ("Ardour's parameter %d (slot %d) automated: Mid: %s at %+d dB, from %d s on at %+d dB, in Play",
	                      gain.index, gain.slot, gainName, automatedDb, laterAt, laterDb))

	rollAndCheckLatency (s)
	for _, listen in ipairs ({ "Mid", "Side", "Stereo" }) do hear (s, listen, automatedDb) end
	locate (laterAt + 0.5)
	hear (s, "Mid", laterDb, "at " .. laterAt .. " s")
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	sleep (0.2)
	locate (0)
	checkUntouched ("after playing")
	if not check (saveSession (), "session saved with the automation") then abort ("save the session") end
end

-- The session as Ardour saved it, in a new process: the automation must come
-- back and be heard again, with the same latency.
local function reopenSession ()
	local s = openSession ()
	local gain = gainControl (s)
	local function valueAt (second) return gain.list:eval (Temporal.timepos_t (math.floor (second * rate))) end
	check (gain.control:automation_state () == ARDOUR.AutoState.Play
	       and math.abs (valueAt (0) - normalisedGain (automatedDb)) < 1e-4
	       and math.abs (valueAt (laterAt + 1) - normalisedGain (laterDb)) < 1e-4,
	       string.format ("the automation of slot %d came back with the session, in Play", gain.slot))
	rollAndCheckLatency (s)
	hear (s, "Mid", automatedDb)
	locate (laterAt + 0.5)
	hear (s, "Mid", laterDb, "at " .. laterAt .. " s")
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	checkUntouched ("after the reopen")
end

if step == "create" then
	createSession ()
elseif step == "check" then
	checkSession ()
elseif step == "reopen" then
	reopenSession ()
else
	abort ("unknown step " .. tostring (step))
end
finish ()

-- Korrin Varnel hosting a plug-in that crashes, in a headless Ardour session, run by
-- check-in-ardour.sh on copies of the session its "create" step made:
--   ardour7-lua varnel-crash.lua play <session folder> <seconds> <plug-in bundle> <state file>
--   ardour7-lua varnel-crash.lua open <session folder> <seconds> <plug-in bundle>
--   ardour7-lua varnel-crash.lua reopen <session folder> <seconds> <plug-in bundle> loads|fails
-- "play" hosts the plug-in with the state given (one that arms a crash in a later
-- block), in a helper process, through Korrin Varnel's saved state; opens the
-- session, rolls, and waits for the crash: Ardour must keep running, the audio go on
-- without the plug-in, and a save keep the plug-in and its settings. "open" hosts a
-- plug-in that crashes as it is created: the session must open, play and save.
-- "reopen" opens a session one of them saved, in a new process: the project opens,
-- and the plug-in loads again with its kept settings, or fails its load again.

local step, sessionDir = arg[1], arg[2]
local seconds = tonumber (arg[3] or "2")
local bundle, stateFile = arg[4], arg[5]
local codec = dofile (os.getenv ("VARNEL_ARDOUR_SCRIPTS") .. "/varnel-state.lua")
local sessionName = "varnel"
local sessionFile = sessionDir .. "/" .. sessionName .. ".ardour"
local pluginName = bundle and bundle:match ("([^/]+)%.vst3$") or "?"
local rate = 48000
local kOwnParameters = 7 -- Korrin Varnel's own parameters come first in its list
local failures = 0
local sessionOpen = false

local function check (ok, what)
	print ((ok and "PASS: " or "FAIL: ") .. what)
	if not ok then failures = failures + 1 end
	return ok
end

local function finish ()
	if sessionOpen then close_session () end
	if failures > 0 then error (failures .. " check(s) failed", 0) end
	print ("All checks passed")
end

local function abort (what)
	check (false, what)
	finish ()
end

local function readFile (path)
	local f = io.open (path, "rb")
	if not f then return nil end
	local data = f:read ("a")
	f:close ()
	return data
end

local findVarnelState = codec.findVst3State

local function varnelXml ()
	if Session:save_state ("", false, false, false, false, false) ~= 0 then return nil end
	local state = findVarnelState (readFile (sessionFile))
	return state and state.xml
end

local helpers = codec.helperCount

local function waitFor (condition, limit)
	for _ = 1, limit / 0.05 do
		if condition () then return true end
		sleep (0.05)
	end
	return condition ()
end

-- Has Korrin Varnel host the plug-in in a helper process, in Stereo, with a state for
-- its instance; Ardour's copies of the slots' values (every slot's default, read
-- before anything was hosted) go, as they would never reach a project saved so.
local function hostInSession (hostedState)
	local text = readFile (sessionFile)
	local state = findVarnelState (text)
	if not state then abort ("find Korrin Varnel's state block in " .. sessionFile) end
	local plugin = string.format ('<PLUGIN name="%s" format="VST3" category="" manufacturer="" version="" file="%s"'
	                              .. ' uniqueId="0" isInstrument="0" fileTime="0" infoUpdateTime="0" numInputs="2"'
	                              .. ' numOutputs="2" isShell="0" hasARAExtension="0" uid="0"/>%s',
	                              codec.xmlEscape (pluginName), codec.xmlEscape (bundle),
	                              hostedState and ('<STATE slot="0">' .. codec.toBlockBase64 (hostedState) .. "</STATE>") or "")
	local xml = state.xml:gsub (' process="%d"', "", 1):gsub ("<VARNEL ", '<VARNEL process="1" ', 1)
	local withPlugin, plugins = xml:gsub ("</PARAMS>", "</PARAMS>" .. plugin:gsub ("%%", "%%%%"), 1)
	if plugins ~= 1 then abort ("write the PLUGIN element into the state") end
	state.comp.data = codec.joinBlock (withPlugin, state.trailer)
	text = text:sub (1, state.s - 1) .. "<chunk>" .. codec.toBase64 (codec.writeChunks (state.classId, state.chunks)) .. "</chunk>" .. text:sub (state.e + 1)
	text = codec.dropSlotCopies (text, kOwnParameters)
	local f = io.open (sessionFile, "wb")
	f:write (text)
	f:close ()
	check (true, "saved state set to host " .. pluginName .. " in a helper process" .. (hostedState and ", with a state that arms its crash" or ""))
end

local function openSession ()
	sessionOpen = load_session (sessionDir, sessionName) ~= nil
	if not check (sessionOpen, "Ardour opened the session hosting " .. pluginName) then abort ("open the session") end
	local track = Session:route_by_name ("Varnel")
	for i = 0, track:isnil () and -1 or 64 do
		local p = track:nth_processor (i)
		if p:isnil () then break end
		if p:name () == "Varnel Probe" then return p end
	end
	abort ("find the Varnel track's probe")
end

-- The listen choice is Mid, as the session was made: with nothing hosted, left =
-- right = Mid of the test signal, 0.35 at 220 Hz.
local function hearWithoutPlugin (probe, when)
	local shm = probe:to_insert ():plugin (0):to_luaproc ():shmem ()
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	sleep (0.3)
	shm:atomic_set_int (0, 1)
	sleep (seconds)
	waitFor (function () return shm:atomic_get_int (1) >= seconds * rate end, 2 * seconds)
	shm:atomic_set_int (0, 0)
	sleep (0.1)
	local n, r = shm:atomic_get_int (1), shm:to_float (2):array ()
	local rms = n > 0 and math.sqrt (r[5] / n) or 0
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	print (string.format ("  %s: %d samples, left %.4f RMS, |L-R| peak %.2g, not finite %d", when, n, rms, r[3], math.floor (r[9])))
	check (n >= 0.9 * seconds * rate and r[9] == 0 and r[3] < 1e-6 and math.abs (20 * math.log (rms / (0.35 / math.sqrt (2)), 10)) < 0.5,
	       when .. ": the audio goes on without the plug-in (Mid on both sides, finite, at its level)")
end

local function checkSaved (when)
	local saved = varnelXml () or ""
	-- A helper process is the default: the state names the host's process only ("0").
	check (saved:find ('file="' .. codec.xmlEscape (bundle) .. '"', 1, true) ~= nil and saved:find (' process="0"', 1, true) == nil,
	       when .. ": the saved state still hosts " .. pluginName .. " in a helper process")
	return saved
end

if step == "play" then
	hostInSession (readFile (stateFile) or abort ("read the state file " .. tostring (stateFile)))
	local probe = openSession ()
	check (waitFor (function () return helpers () == 1 and (varnelXml () or ""):find ('name="Gain"', 1, true) end, 10),
	       "the plug-in loaded in a helper process of Ardour's, its proxies named")
	check (helpers () == 1, "the plug-in still runs as the transport rolls")
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	check (waitFor (function () return helpers () == 0 end, 20), "the plug-in crashed while playing: its helper is gone, and Ardour runs on")
	hearWithoutPlugin (probe, "after the crash")
	local saved = checkSaved ("after the crash")
	check (saved:find ('<STATE slot="0">%d+%.') ~= nil and saved:find ('name="Gain"', 1, true) ~= nil,
	       "after the crash: the save holds the plug-in's kept settings and its proxies' names")
elseif step == "open" then
	hostInSession (nil)
	local probe = openSession ()
	hearWithoutPlugin (probe, "with the plug-in that crashed as the project opened")
	check (helpers () == 0, "no helper runs: the load that crashed is not tried again")
	checkSaved ("after the crash while opening")
elseif step == "reopen" then
	openSession ()
	if arg[5] == "loads" then
		check (waitFor (function () return helpers () == 1 and (varnelXml () or ""):find ('name="Gain"', 1, true) end, 10),
		       "reopened: the plug-in loads again in a helper process, with its kept settings")
	else
		check (true, "reopened: Ardour opened the project")
	end
	checkSaved ("reopened")
else
	abort ("unknown step " .. tostring (step))
end
finish ()

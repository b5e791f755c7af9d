-- Opens the session (Korrin Varnel restores a state that hosts a plug-in), feeds the track
-- the dummy backend's sine on both channels and prints the output level for each "listen".
local dir = os.getenv ("VARNEL_SESSION_DIR")
ARDOUR.config ():set_hide_dummy_backend (false)
assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy backend")
AudioEngine:set_device_name ("Sine Wave")
local s = load_session (dir, "varnel")
assert (s, "could not load the session")

local track = s:get_tracks ():table ()[1]
local proc = track:nth_plugin (0)
assert (not proc:isnil (), "no plug-in on the track")
print ("plug-in: " .. proc:to_insert ():plugin (0):name ())

track:input ():disconnect_all (nil)
track:input ():audio (0):connect ("system:capture_1")
track:input ():audio (1):connect ("system:capture_1")
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

local function wait (seconds)
  for i = 1, seconds * 10 do ARDOUR.LuaAPI.usleep (100000) end
end

-- Time for the hosted plug-in to load and run its first blocks.
wait (3)
print ("latency: " .. proc:signal_latency ())

-- The host sets "listen" in its normalised form: 0 Stereo, 0.5 Mid, 1 Side.
for _, v in ipairs ({ { 0, "Stereo" }, { 0.5, "Mid" }, { 1, "Side" } }) do
  ARDOUR.LuaAPI.set_processor_param (proc, 4, v[1])
  wait (1)
  track:peak_meter ():reset_max ()
  wait (1)
  print (string.format ("listen %s: %.1f %.1f", v[2], track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterMaxPeak),
                        track:peak_meter ():meter_level (1, ARDOUR.MeterType.MeterMaxPeak)))
end
close_session ()

-- Makes a session with one stereo track and Korrin Varnel on it.
local dir = os.getenv ("VARNEL_SESSION_DIR")
ARDOUR.config ():set_hide_dummy_backend (false)
assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy backend")
local s = create_session (dir, "varnel", 48000)
assert (s, "could not create the session")

local listed = false
for p in ARDOUR.LuaAPI.list_plugins ():iter () do
  listed = listed or (p.name == "Korrin Varnel" and p.type == ARDOUR.PluginType.VST3)
end
assert (listed, "Korrin Varnel is not among the scanned plug-ins")

local track = s:new_audio_track (2, 2, nil, 1, "Varnel", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local p = ARDOUR.LuaAPI.new_plugin (s, "Korrin Varnel", ARDOUR.PluginType.VST3, "")
assert (not p:isnil (), "could not create Korrin Varnel")
assert (track:add_processor_by_index (p, 0, nil, true) == 0, "could not insert Korrin Varnel")
s:save_state ("", false, false, false, false, false)
close_session ()

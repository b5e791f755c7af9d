-- What varnel-session.lua does differently for Korrin Varnel's LV2 build, which
-- check-in-ardour.sh --lv2 names: the plug-in by its URI, its state in the LV2
-- state file Ardour writes for it, and its parameters as LV2 properties, each
-- automated as its own control. Given the session script's block codec, returns
-- the functions it calls in place of its VST3 ones.
local uri = "https://korrinaudio.com/plugins/varnel"

return function (codec)
	local lv2 = {}

	function lv2.newPlugin ()
		return ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
	end

	-- The state file of the plug-in as the session file names it.
	local function stateFile (sessionText, sessionDir)
		local at = sessionText and sessionText:find ('name="Korrin Varnel"', 1, true)
		if not at then return nil end
		local open = sessionText:sub (1, at):match (".*()<Processor ")
		local id = open and sessionText:match ('^<Processor id="(%d+)"', open)
		local dir = sessionText:match ('<lv2 [^>]-state%-dir="([^"]+)"', at)
		return id and dir and (sessionDir .. "/plugins/" .. id .. "/" .. dir .. "/state.ttl")
	end

	-- Korrin Varnel's state block, from the framework's text in the state file.
	function lv2.findState (sessionText, sessionDir)
		local path = stateFile (sessionText, sessionDir)
		local f = path and io.open (path, "rb")
		if not f then return nil end
		local ttl = f:read ("a")
		f:close ()
		local encoded = ttl:match ("<" .. uri:gsub ("%p", "%%%0") .. ':StateString> "([^"]*)"')
		local block = encoded and codec.fromBlockBase64 (encoded)
		if not block then return nil end
		local xml, trailer = codec.splitBlock (block)
		if not xml then return nil end
		return { path = path, ttl = ttl, encoded = encoded, xml = xml, trailer = trailer }
	end

	function lv2.writeState (state, xml)
		local encoded = codec.toBlockBase64 (codec.joinBlock (xml, state.trailer))
		local s, e = state.ttl:find (state.encoded, 1, true)
		local f = io.open (state.path, "wb")
		f:write (state.ttl:sub (1, s - 1) .. encoded .. state.ttl:sub (e + 1))
		f:close ()
	end

	-- The automation control of one of the plug-in's parameters, by its ID.
	function lv2.control (proc, id)
		local automatable = proc:to_automatable ()
		local name = "property-" .. uri .. ":" .. id
		for param in automatable:all_automatable_params ():iter () do
			local c = automatable:automation_control (param, false)
			if not c:isnil () and c:name () == name then return c, param:id () end
		end
		return nil
	end

	-- Listen is its choice's index here, not a normalised value. The plug-in
	-- takes it with the next block it runs; it is in the state from then on.
	function lv2.setListen (proc, listen, stateXml)
		local c = lv2.control (proc, "listen")
		if not c then return false end
		local index = ({ Stereo = 0, Mid = 1, Side = 2 })[listen]
		c:set_value (index, PBD.GroupControlDisposition.NoGroup)
		for _ = 1, 100 do
			local xml = stateXml ()
			if xml and xml:find ('<PARAM id="listen" value="' .. index .. '.0"/>', 1, true) then return true end
			sleep (0.05)
		end
		return false
	end

	-- A slot (1-256) as Ardour automates it: the first bank's proxies are a001...
	function lv2.slotControl (proc, slot)
		local c, index = lv2.control (proc, string.format ("a%03d", slot))
		if not c then return nil end
		return { slot = slot, index = index, list = c:alist (), control = c }
	end

	return lv2
end

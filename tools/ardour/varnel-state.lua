-- What the session scripts share: Korrin Varnel's state as Ardour keeps it in a
-- session file (Ardour's base-64 text of a VST3 preset stream, the framework's
-- XML-in-binary block inside it, the framework's memory-block text of a hosted
-- state), and the count of the helper processes Korrin Varnel started in this one.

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

local function xmlEscape (s)
	return (s:gsub ("&", "&amp;"):gsub ('"', "&quot;"):gsub ("<", "&lt;"):gsub (">", "&gt;"))
end

-- The living varnel-helper processes whose parent is this process.
-- The VST3 build's saved state in a session file: where its chunk stands, its chunks, and
-- the processor's block split into its XML and what follows.
local function findVst3State (text)
	local at = text and text:find ('name="Korrin Varnel"', 1, true)
	if not at then return nil end
	local s, e, encoded = text:find ("<chunk>([^<]*)</chunk>", at)
	if not s then return nil end
	local classId, chunks = readChunks (fromBase64 (encoded))
	for _, c in ipairs (chunks or {}) do
		local xml, trailer
		if c.id == "Comp" then xml, trailer = splitBlock (c.data) end
		if xml then return { s = s, e = e, classId = classId, chunks = chunks, comp = c, xml = xml, trailer = trailer } end
	end
	return nil
end

-- Ardour keeps a copy of every parameter's value beside the plug-in's state and sends it
-- back after a load: the copies of the slots go, the first ownParameters (its own) stay.
local function dropSlotCopies (text, ownParameters)
	text = text:gsub ('<Controllable name="Slot %d+ %(unmapped%)"[^>]*/>', '')
	return (text:gsub ('(<vst3 [^>]*>)(.-)(</vst3>)', function (open, ports, close)
		local kept = 0
		ports = ports:gsub ('%s*<Port id="%d+" value="[^"]*"/>', function (port)
			kept = kept + 1
			return kept <= ownParameters and port or ""
		end)
		return open .. ports .. close
	end))
end

local function helperCount ()
	local f = io.open ("/proc/self/stat", "rb")
	local self = f:read ("a"):match ("^(%d+)")
	f:close ()
	local pipe = io.popen ("cat /proc/[0-9]*/stat 2>/dev/null")
	local count = 0
	for line in pipe:lines () do
		local state, parent = line:match ("%(varnel%-helper%) (%a) (%d+)")
		if parent == self and state ~= "Z" then count = count + 1 end
	end
	pipe:close ()
	return count
end

return { findVst3State = findVst3State, dropSlotCopies = dropSlotCopies, helperCount = helperCount, toBase64 = toBase64, fromBase64 = fromBase64, readChunks = readChunks, writeChunks = writeChunks, splitBlock = splitBlock, joinBlock = joinBlock, toBlockBase64 = toBlockBase64, fromBlockBase64 = fromBlockBase64, xmlEscape = xmlEscape }

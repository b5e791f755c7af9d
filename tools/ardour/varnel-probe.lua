ardour {
	["type"]    = "dsp",
	name        = "Varnel Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Korrin Audio",
	description = [[Passes stereo audio through and measures it while the session asks: peaks and sums of squares of left, right, left - right and left + right, and the number of samples that are not finite. It also counts the samples from the start of each roll to the first one that is not silent.]]
}

-- Shared memory: int 0 is the request (0 idle, 1 start afresh, 2 measuring),
-- int 1 the measured sample count; floats from 2 on hold the results; the
-- int after them the first sound since the roll began (-1 before it came).
local kRequest, kCount, kFirstResult = 0, 1, 2
local kResults = 9
local kOnset = kFirstResult + kResults
local kSilence = 1e-3

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local stats = {}

local function clearStats ()
	for i = 1, kResults do stats[i] = 0 end
end

function dsp_init (rate)
	self:shmem ():allocate (kOnset + 1)
	self:shmem ():clear ()
	self:shmem ():atomic_set_int (kOnset, -1)
	clearStats ()
end

local rolling, sinceRoll, onset = false, 0, -1

-- Where the first sound of a roll arrives, in samples since the roll began.
local function findOnset (shm, left, right, n_samples)
	local isRolling = Session:transport_rolling ()
	if isRolling and not rolling then
		sinceRoll, onset = 0, -1
		shm:atomic_set_int (kOnset, -1)
	end
	rolling = isRolling
	if not rolling or onset >= 0 then return end
	for i = 1, n_samples do
		if math.abs (left[i]) > kSilence or math.abs (right[i]) > kSilence then
			onset = sinceRoll + i - 1
			shm:atomic_set_int (kOnset, onset)
			return
		end
	end
	sinceRoll = sinceRoll + n_samples
end

local function isFinite (x)
	return x == x and x ~= math.huge and x ~= -math.huge
end

function dsp_run (ins, outs, n_samples)
	local shm = self:shmem ()
	local request = shm:atomic_get_int (kRequest)

	-- in place or not, the output is the input
	if ins[1] ~= outs[1] then ARDOUR.DSP.copy_vector (outs[1], ins[1], n_samples) end
	if ins[2] ~= outs[2] then ARDOUR.DSP.copy_vector (outs[2], ins[2], n_samples) end

	findOnset (shm, outs[1]:array (), outs[2]:array (), n_samples)

	if request == 0 then return end
	if request == 1 then
		clearStats ()
		shm:atomic_set_int (kCount, 0)
		shm:atomic_set_int (kRequest, 2)
	end

	local left, right = outs[1]:array (), outs[2]:array ()
	local s = stats
	for i = 1, n_samples do
		local l, r = left[i], right[i]
		if isFinite (l) and isFinite (r) then
			local d, m = l - r, l + r
			s[1] = math.max (s[1], math.abs (l))
			s[2] = math.max (s[2], math.abs (r))
			s[3] = math.max (s[3], math.abs (d))
			s[4] = math.max (s[4], math.abs (m))
			s[5] = s[5] + l * l
			s[6] = s[6] + r * r
			s[7] = s[7] + d * d
			s[8] = s[8] + m * m
		else
			s[9] = s[9] + 1
		end
	end

	local out = shm:to_float (kFirstResult):array ()
	for i = 1, kResults do out[i] = s[i] end
	shm:atomic_set_int (kCount, shm:atomic_get_int (kCount) + n_samples)
end

ardour {
	["type"]    = "dsp",
	name        = "Varnel Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Korrin Audio",
	description = [[Replaces the input by a stereo test signal with known Mid and Side: 220 Hz at 0.35 on Mid, 1320 Hz at 0.15 on Side (left = Mid + Side, right = Mid - Side). Silent while the transport stands; it starts at phase 0 with the first rolling sample, so that where it comes out later tells the delay.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local midStep, sideStep
local midPhase, sidePhase = 0, 0

function dsp_init (rate)
	midStep = 2 * math.pi * 220 / rate
	sideStep = 2 * math.pi * 1320 / rate
end

function dsp_run (ins, outs, n_samples)
	if not Session:transport_rolling () then
		ARDOUR.DSP.memset (outs[1], 0, n_samples)
		ARDOUR.DSP.memset (outs[2], 0, n_samples)
		midPhase, sidePhase = 0, 0
		return
	end
	local left, right = outs[1]:array (), outs[2]:array ()
	for i = 1, n_samples do
		local mid = 0.35 * math.sin (midPhase)
		local side = 0.15 * math.sin (sidePhase)
		left[i] = mid + side
		right[i] = mid - side
		-- wrap the phases so that long runs keep their precision
		midPhase = (midPhase + midStep) % (2 * math.pi)
		sidePhase = (sidePhase + sideStep) % (2 * math.pi)
	end
end

ardour {
	["type"]    = "dsp",
	name        = "Qel Test Tone",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Qel",
	description = [[A 220 Hz sine at half scale, for the plug-in's session test]]
}

function dsp_ioconfig ()
	return { { audio_in = 1, audio_out = 1 } }
end

local rate = 48000
local phase = 0

function dsp_init (sample_rate)
	rate = sample_rate
end

function dsp_run (ins, outs, n_samples)
	local out = outs[1]:array ()
	for s = 1, n_samples do
		out[s] = 0.5 * math.sin (2 * math.pi * phase)
		phase = (phase + 220 / rate) % 1
	end
end

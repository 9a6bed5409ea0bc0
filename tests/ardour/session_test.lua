-- Runs inside Ardour's own Lua interpreter (ardour7-lua) with the "None (Dummy)" audio backend.
-- "create <folder> <sample rate>": builds a session with a 220 Hz tone and one track each for the
-- installed VST3 and LV2, sets them through Ardour's own controls, renders through them and saves.
-- "reopen <folder>": opens the saved session again and renders once more.
-- Every check that fails raises an error, which ends ardour7-lua with a non-zero status.

local mode, folder = arg[1], arg[2]
local rate = tonumber (arg[3]) -- a reopened session has its own
local lead_in = 12000 -- silence before the tone: its onset marks where the tone starts
local tone_length = 96000
local render_length = lead_in + tone_length + 4000
local property_automation = 8 -- ARDOUR::PluginPropertyAutomation, not named in Ardour's Lua bindings
local formats = { { name = "vst3", type = ARDOUR.PluginType.VST3 }, { name = "lv2", type = ARDOUR.PluginType.LV2 } }

local function check (condition, message)
	if not condition then error (message, 2) end
end

local function samples_of (region)
	local readable = region:to_audioregion ():to_readable ()
	local memory = ARDOUR.DSP.DspShm (8192)
	local samples = {}
	local position = 0
	repeat
		local count = readable:read (memory:to_float (0), position, 8192, 0)
		local block = memory:to_float (0):array ()
		for i = 1, count do samples[position + i] = block[i] end
		position = position + count
	until count < 8192
	return samples
end

local function onset (samples)
	for i = 1, #samples do
		if math.abs (samples[i]) > 1e-3 then return i - 1 end
	end
	return -1
end

-- The mean frequency over [from, to) from the first and last rising zero crossings, each placed
-- between its two samples; a crossing counts only after the signal went well below zero, so
-- ripple near zero does not count twice.
local function frequency (samples, from, to)
	local first, last, crossings, armed = nil, nil, 0, false
	for i = from + 1, to - 1 do
		local a, b = samples[i], samples[i + 1]
		armed = armed or a < -0.05
		if armed and a < 0 and b >= 0 then
			local at = i + a / (a - b)
			first = first or at
			last = at
			crossings = crossings + 1
			armed = false
		end
	end
	check (crossings > 2, "no tone to measure")
	return (crossings - 1) * rate / (last - first)
end

local function rms (samples, from, to)
	local sum = 0
	for i = from + 1, to do sum = sum + samples[i] * samples[i] end
	return math.sqrt (sum / (to - from))
end

-- The track's sound up to the processor, with it or (include false) without it.
local function render (track, processor, include, name)
	local region = track:to_track ():bounce_range (0, render_length, ARDOUR.InterThreadInfo (), processor, include, name)
	check (not region:isnil (), name .. ": the bounce made no region")
	return samples_of (region)
end

-- The plug-in's parameters through the controls Ardour offers for them: the VST3's numbered
-- parameters (normalised 0..1), the LV2's patch properties (in the parameter's own units).
local function controls_of (processor, format)
	local automatable = processor:to_automatable ()
	local found = {}
	if format.type == ARDOUR.PluginType.VST3 then
		local plugin = processor:to_insert ():plugin (0)
		for j = 0, plugin:parameter_count () - 1 do
			local label = plugin:parameter_label (j)
			local control = automatable:automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, j), false)
			if not control:isnil () then found[label] = control end
		end
		return {
			dry_wet = found["Dry/Wet"], interval_a = found["Voice A Interval"], mute_a = found["Mute Voice A"],
			value = { dry_wet = function (percent) return percent / 100 end,
			          interval = function (semitones) return (semitones + 24) / 48 end }
		}
	end
	for parameter in automatable:all_automatable_params ():iter () do
		if parameter:type () == property_automation then
			local control = automatable:automation_control (parameter, false)
			found[control:name ():match (":([%w_]+)$")] = control
		end
	end
	return {
		dry_wet = found["DRYWET"], interval_a = found["INTERVAL_A"], mute_a = found["MUTE_A"],
		value = { dry_wet = function (percent) return percent end, interval = function (semitones) return semitones end }
	}
end

local function near (a, b) return math.abs (a - b) < 1e-4 end

local function set (control, value)
	control:set_value (value, PBD.GroupControlDisposition.NoGroup)
end

-- Voice A alone, a fifth above the tone and as loud as it: the tone is a sine at half scale.
local function check_harmony (samples, name)
	local from, to = lead_in + rate / 2, lead_in + tone_length
	local hz, level = frequency (samples, from, to), rms (samples, from, to)
	print (string.format ("%s: voice A at +7 over 220 Hz measures %.2f Hz, level %.4f", name, hz, level))
	check (math.abs (hz - 329.63) < 3.2963, string.format ("%s: %.2f Hz where 329.63 Hz was due", name, hz))
	check (math.abs (level / (0.5 / math.sqrt (2)) - 1) < 0.05, string.format ("%s: level %.4f", name, level))
end

local function check_latency (processor, name)
	local latency = math.floor (rate / 50) -- 20 ms
	local reported = processor:signal_latency ()
	print (string.format ("%s: Ardour reads a latency of %d samples", name, reported))
	check (reported == latency, string.format ("%s: latency %d where %d was due", name, reported, latency))
end

-- Control change 11 sets voice A's interval inside the plug-in; Ardour's control for the VST3's
-- parameter follows. (The LV2's property controls do not: Ardour 7.3 keeps them at what it set.)
local function check_control_follows_control_change ()
	local vst3 = formats[1]
	local info = ARDOUR.LuaAPI.new_plugin_info ("Qel Tessivox", vst3.type)
	local track = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 1),
	                                      false, info, nil, nil, 1, "control change", ARDOUR.PresentationInfo.max_order,
	                                      ARDOUR.TrackMode.Normal, true, false):front ()
	local controls = controls_of (track:nth_plugin (0), vst3)
	local parser = ARDOUR.RawMidiParser ()
	for _, byte in ipairs ({ 0xB0, 11, 64 + 7 }) do
		if parser:process_byte (byte) then
			track:to_track ():to_midi_track ():write_immediate_event (Evoral.EventType.MIDI_EVENT, parser:buffer_size (), parser:midi_buffer ())
		end
	end
	local due = controls.value.interval (7)
	for _ = 1, 50 do
		if near (controls.interval_a:get_value (), due) then break end
		ARDOUR.LuaAPI.usleep (100000)
	end
	print (string.format ("vst3: after control change 11 = 71 Ardour shows Voice A interval %.4f", controls.interval_a:get_value ()))
	check (near (controls.interval_a:get_value (), due), "vst3: Ardour's control does not follow the control change")
end

local function create ()
	create_session (folder, "qel", rate)
	check (Session:nominal_sample_rate () == rate, "the session does not run at " .. rate .. " Hz")

	local tone_track = Session:new_audio_track (1, 1, nil, 1, "tone", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	local generator = ARDOUR.LuaAPI.new_luaproc (Session, "Qel Test Tone")
	check (not generator:isnil (), "the test tone generator is missing")
	tone_track:add_processor_by_index (generator, 0, nil, true)
	local tone_region = tone_track:to_track ():bounce_range (0, tone_length, ARDOUR.InterThreadInfo (), generator, true, "tone")

	for _, format in ipairs (formats) do
		local track = Session:new_audio_track (1, 1, nil, 1, format.name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
		track:to_track ():playlist ():add_region (tone_region, Temporal.timepos_t (lead_in), 1, false)
		local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Qel Tessivox", format.type, "")
		check (not plugin:isnil (), format.name .. ": Ardour does not find the installed plug-in")
		check (track:add_processor_by_index (plugin, 0, nil, true) == 0, format.name .. ": Ardour could not add the plug-in")
		check_latency (plugin, format.name)

		local controls = controls_of (plugin, format)
		check (controls.dry_wet and controls.interval_a and controls.mute_a, format.name .. ": controls missing")

		-- Dry only: after Ardour's latency compensation the output is the input (the region as the
		-- track plays it, with its fades), sample for sample.
		set (controls.dry_wet, controls.value.dry_wet (0))
		local tone = render (track, plugin, false, format.name .. "-input")
		check (onset (tone) > lead_in and onset (tone) < lead_in + 200, format.name .. ": the tone does not start where it was placed")
		local dry = render (track, plugin, true, format.name .. "-dry")
		local worst = 0
		for i = 1, render_length do worst = math.max (worst, math.abs (dry[i] - tone[i])) end
		print (string.format ("%s: dry path starts at sample %d (input at %d), largest difference %.2g",
		                      format.name, onset (dry), onset (tone), worst))
		check (onset (dry) == onset (tone) and worst < 1e-5, format.name .. ": the dry path is not lined up with the input")

		set (controls.dry_wet, controls.value.dry_wet (100))
		set (controls.interval_a, controls.value.interval (7))
		set (controls.mute_a, 0)
		check_harmony (render (track, plugin, true, format.name .. "-wet"), format.name)
	end

	check_control_follows_control_change ()
	Session:save_state ("", false, false, false, false, false)
end

local function reopen ()
	load_session (folder, "qel")
	rate = Session:nominal_sample_rate ()
	for _, format in ipairs (formats) do
		local track = Session:route_by_name (format.name)
		check (not track:isnil (), format.name .. ": the track is gone")
		local plugin = track:nth_plugin (0)
		check (not plugin:isnil (), format.name .. ": the plug-in is gone")
		check_latency (plugin, format.name .. " reopened")
		local controls = controls_of (plugin, format)
		local shown = { controls.dry_wet:get_value (), controls.interval_a:get_value (), controls.mute_a:get_value () }
		print (string.format ("%s reopened: Ardour shows Dry/Wet %.4f, Voice A interval %.4f, mute %.4f", format.name,
		                      shown[1], shown[2], shown[3]))
		if format.type == ARDOUR.PluginType.VST3 then
			check (near (shown[1], controls.value.dry_wet (100)) and near (shown[2], controls.value.interval (7)) and near (shown[3], 0),
			       format.name .. " reopened: Ardour shows other values than were set")
		end
		check_harmony (render (track, plugin, true, format.name .. "-reopened"), format.name .. " reopened")
	end
end

AudioEngine:set_backend ("None (Dummy)", "", "")
if mode == "create" then create () elseif mode == "reopen" then reopen () else error ("usage: create|reopen <folder>") end
close_session ()

-- One stage of a producer's session in Ardour, run by ardour7-lua on its dummy backend.
-- ardour_session.py runs each stage in a process of its own and reads the lines
-- starting with "Z808 " that it prints.
--
--   create DIR NAME TYPE ID      new session, a MIDI track with the plugin, a region of notes
--   edit DIR NAME PRESET TUNE OUTPUT BOUNCE
--                                bounce, load PRESET through the host, set Tune and Output
--   reopen DIR NAME BOUNCE       bounce what the reopened session plays
--   pump DIR NAME                a full PUMP on a clock of its own (30 BPM): bounce it
--                                twice, then once without the duck
-- Every stage saves the session and reports the plugin's parameters.

local stage, dir, name = arg[1], arg[2], arg[3]
local rate = 48000

local function report(...)
	print("Z808 " .. table.concat({...}, " "))
	io.stdout:flush()
end

local function fail(text)
	report("FAIL", text)
	close_session()
	quit()
end

local function now()
	return ARDOUR.LuaAPI.monotonic_time() / 1e6
end

-- Polls `ready` every 10 ms until it holds or `limit` seconds have passed.
local function wait_for(what, limit, ready)
	local start = now()
	while not ready() do
		if now() - start > limit then fail("timed out waiting for " .. what) end
		ARDOUR.LuaAPI.usleep(10000)
	end
end

local function track()
	local r = Session:route_by_name("bass")
	if r:isnil() then fail("the session has no track \"bass\"") end
	return r:to_track()
end

local function instrument()
	local p = track():the_instrument()
	if p:isnil() then fail("the track has no instrument") end
	return p:to_insert()
end

-- The plugin's input parameters by name: control id and automation control.
local function parameters()
	local insert = instrument()
	local plugin = insert:plugin(0)
	local out = {}
	for id = 0, plugin:parameter_count() - 1 do
		if plugin:parameter_is_control(id) and plugin:parameter_is_input(id) then
			local ac = insert:to_automatable():automation_control(
				Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, id), false)
			out[plugin:parameter_label(id)] = ac
		end
	end
	return out
end

-- Ardour names every hidden VST3 parameter (DPF's MIDI controller slots) "hidden".
local function report_parameters()
	for label, ac in pairs(parameters()) do
		if label ~= "hidden" then
			report("PARAM", string.format("%.9g", ac:get_value()), label)
		end
	end
end

local function save()
	Session:save_state("", false, false, false, false, false)
	report("SAVED")
end

-- Bounces the first region of the track through the plugin, as Ardour's "bounce with
-- processing" does, and reports the file it wrote.
local function bounce(label)
	local t = track()
	local regions = t:playlist():region_list()
	if regions:size() == 0 then fail("the track has no region") end
	local r
	for x in regions:iter() do r = x break end
	local from = r:position():samples()
	local to = (r:position() + r:length()):samples()
	local b = t:bounce_range(from, to, ARDOUR.InterThreadInfo(), t:main_outs(), false, label)
	if b:isnil() then fail("the bounce made no region") end
	for i = 0, b:to_audioregion():n_channels() - 1 do
		report("BOUNCE", label, b:source(i):to_filesource():path())
	end
end

local function start_engine()
	AudioEngine:set_backend("None (Dummy)", "", "")
end

if stage == "create" then
	local plugin_type, plugin_id = arg[4], arg[5]
	start_engine()
	if create_session(dir, name, rate) == nil then fail("no session created") end
	local types = {LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3}
	local info = ARDOUR.LuaAPI.new_plugin_info(plugin_id, types[plugin_type])
	if info:isnil() then fail("Ardour does not know the plugin " .. plugin_id) end
	local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
		ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "bass",
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	if tracks:size() ~= 1 then fail("no MIDI track") end
	local t = track()
	report("PLUGIN", t:the_instrument():display_name())
	report_parameters()

	-- A take recorded from Ardour's virtual keyboard gives the track a MIDI region.
	local keyboard = AudioEngine:get_port_by_name("x-virtual-keyboard"):to_asyncmidiport()
	t:input():midi(0):connect("x-virtual-keyboard")
	t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
	Session:maybe_enable_record(false)
	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	local parser = ARDOUR.RawMidiParser()
	local function send(bytes)
		for _, b in ipairs(bytes) do
			if parser:process_byte(b) then keyboard:write(parser:midi_buffer(), parser:buffer_size(), 0) end
		end
	end
	wait_for("recording", 20, function() return Session:actively_recording() end)
	wait_for("the take", 20, function() return Session:transport_sample() > 0.2 * rate end)
	send({0x90, 60, 100})
	send({0x80, 60, 0})
	-- 120 BPM: the notes below fill 4.5 s.
	wait_for("the take", 30, function() return Session:transport_sample() > 4.6 * rate end)
	Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	wait_for("the transport to stop", 20, function() return Session:transport_stopped() end)
	t:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
	Session:disable_record(false, false)
	wait_for("the recorded region", 20, function() return t:playlist():n_regions() > 0 end)

	-- The take's notes become the song: note 36, note 43, then a chord.
	local region
	for x in t:playlist():region_list():iter() do region = x:to_midiregion() break end
	local model = region:model()
	local edit = model:new_note_diff_command("notes")
	for note in ARDOUR.LuaAPI.note_list(model):iter() do edit:remove(note) end
	local function add(beat, beats, key)
		edit:add(ARDOUR.LuaAPI.new_noteptr(1, Temporal.Beats(beat, 0), Temporal.Beats(beats, 0), key, 100))
	end
	add(0, 3, 36)
	add(4, 2, 43)
	for _, key in ipairs({36, 39, 43}) do add(7, 2, key) end
	model:apply_command(Session, edit)
	report("REGION", region:position():samples(), region:length():samples())
	save()

elseif stage == "edit" then
	local preset, tune, output, label = arg[4], tonumber(arg[5]), tonumber(arg[6]), arg[7]
	start_engine()
	if load_session(dir, name) == nil then fail("the session did not open") end
	bounce(label)

	local plugin = instrument():plugin(0)
	local record = plugin:preset_by_label(preset)
	if record == nil or record.uri == "" then fail("Ardour lists no preset \"" .. preset .. "\"") end
	local started = now()
	if not plugin:load_preset(record) then fail("loading preset " .. preset .. " failed") end
	report("PRESET_SECONDS", string.format("%.3f", now() - started))

	local p = parameters()
	if p["Tune"] == nil or p["Output"] == nil then fail("no Tune or Output parameter") end
	p["Tune"]:set_value(tune, PBD.GroupControlDisposition.NoGroup)
	p["Output"]:set_value(output, PBD.GroupControlDisposition.NoGroup)
	-- A parameter set through the host reaches the plugin in its next cycle.
	wait_for("the processing cycle", 10, function() return ARDOUR.LuaAPI.wait_for_process_callback(1, 1000) end)
	report_parameters()
	save()

elseif stage == "reopen" then
	local label = arg[4]
	start_engine()
	if load_session(dir, name) == nil then fail("the session did not open") end
	report_parameters()
	bounce(label)
	save()
elseif stage == "pump" then
	start_engine()
	if load_session(dir, name) == nil then fail("the session did not open") end
	local p = parameters()
	local function set(label, value)
		if p[label] == nil then fail("no parameter " .. label) end
		p[label]:set_value(value, PBD.GroupControlDisposition.NoGroup)
	end
	-- The plugin glides every change, the duck depth too: 48 cycles (half a second or
	-- more) let it land before a bounce, so that both bounces start from the same settings.
	local function settle()
		wait_for("the processing cycles", 10, function() return ARDOUR.LuaAPI.wait_for_process_callback(48, 8000) end)
	end
	set("Sidechain", 1)
	set("Side Mode", 0)
	set("Pump Rate", 0)
	set("Recovery", 0)
	set("LFO", 0)
	settle()
	local r
	for x in track():playlist():region_list():iter() do r = x break end
	report("REGION", r:position():samples(), r:length():samples())
	bounce("pumpA")
	bounce("pumpB")
	set("Sidechain", 0)
	settle()
	bounce("plain")
	save()
else
	fail("unknown stage " .. tostring(stage))
end

close_session()
report("DONE")

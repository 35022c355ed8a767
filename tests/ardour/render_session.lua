-- Run by ardour7-lua (see ardour_render.sh): records a sine from the dummy
-- backend into a stereo track, with region fades off so playback is the
-- recording itself, puts Kavro (the edition named by KAVRO_PLUGIN and
-- KAVRO_PLUGIN_TYPE) on the track and exports the session's range as float
-- WAVs at the session rate (the preset KAVRO_EXPORT_PRESET names) into
-- KAVRO_EXPORT_DIR: unity.wav at SPEED 1.0 and half.wav at SPEED 0.5.
local session_dir = os.getenv("KAVRO_SESSION_DIR")
local export_dir = os.getenv("KAVRO_EXPORT_DIR")
local export_preset = os.getenv("KAVRO_EXPORT_PRESET")
local plugin_name = os.getenv("KAVRO_PLUGIN")
local plugin_type = os.getenv("KAVRO_PLUGIN_TYPE") == "LV2" and ARDOUR.PluginType.LV2
                    or ARDOUR.PluginType.VST3

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "the dummy backend is hidden: hide-dummy-backend must be 0")
backend:set_device_name("Sine Wave")
local s = create_session(session_dir, "kavro", 48000)
assert(s, "cannot create the session")

local tracks = s:new_audio_track(2, 2, nil, 1, "in", ARDOUR.PresentationInfo.max_order,
                                 ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
s:maybe_enable_record(false)
s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(1)
s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(0.5)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
s:disable_record(false, false)

local regions = 0
for r in track:playlist():region_list():iter() do
  local ar = r:to_audioregion()
  ar:set_fade_in_active(false)
  ar:set_fade_out_active(false)
  print("region", r:position():samples(), r:length():samples())
  regions = regions + 1
end
assert(regions == 1, "expected one recorded region")
s:save_state("recorded", false, false, false, false, false)

local plugin = ARDOUR.LuaAPI.new_plugin(s, plugin_name, plugin_type, "")
assert(not plugin:isnil(), "plug-in not found (scanned?): " .. plugin_name)
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "cannot add the plug-in")

-- Exports the session's range with SPEED at `speed`, once the engine has run
-- with the setting (and with the latency the plug-in reports).
local function export(name, speed)
  assert(ARDOUR.LuaAPI.set_processor_param(plugin, 0, speed))
  ARDOUR.LuaAPI.wait_for_process_callback(8, 1)
  local e = s:simple_export()
  assert(e:set_preset(export_preset), "export preset not found")
  e:set_folder(export_dir)
  e:set_name(name)
  e:set_range(s:current_start_sample(), s:current_end_sample())
  assert(e:run_export(), "export failed: " .. name)
  -- The exporter belongs to the session: gone before the session is.
  e = nil
  collectgarbage()
end
print("latency", track:signal_latency(), "range", s:current_start_sample(), s:current_end_sample())
export("unity", 1.0)
export("half", 0.5)
close_session()
quit()

-- Range patrol: after the briefing, reach the waypoint north of the start; then destroy both
-- depots, which lie further north on the same line, before the time runs out. Finishing it
-- moves the Kestrel campaign on to its next stage.

local depots_left = 2

function init()
  setup_radio("control", "Range Control", "green")
  setup_radio("wing", "Kestrel 2", "blue")
  add_radio("control", "Kestrel 1, Range Control. Stand by for your orders.", 3)
  add_radio("wing", "Kestrel 2, on your wing.")
  start_timer("briefing", 3, "on_briefing")
  start_timer("limit", 600, "on_time_up")
  setup_timer("limit", "Time left")
  set_hud_visible(true)
  -- The menu's functions are there when the program runs the mission.
  if init_var then
    init_var("kestrel_stage", "1")
  end
end

function on_briefing(timer)
  local altitude = get_height("player")
  mission_update()
  set_active("waypoint")
  add_radio("control", string.format("Waypoint due north. Hold %d m and your heading.", altitude), 4)
end

function on_waypoint(who)
  if who ~= "player" then
    return
  end
  set_active("waypoint", false)
  set_active("range")
  set_active("convoy_lead")
  set_active("convoy")
  set_active("beacon")
  clear_radio()
  add_radio("control", "Depots dead ahead, missiles lock inside 3 km.", 4)
  add_radio("wing", "Convoy on the west road, leave it for now.", 3)
end

function on_range_entered(who)
end

function on_range_left(who)
  if who == "player" then
    add_radio("control", "Kestrel 1, you are leaving the range.")
  end
end

function convoy_init(name)
  set_path(name, "road")
  set_speed(name, 40)
  set_speed_limit(name, 60)
  set_target_search(name, "none")
end

function escort_init(name)
  set_follow(name, "convoy_lead")
  set_target(name, "convoy_lead")
  set_align(name, "neutral")
end

function beacon_init(name)
  local corner = get_pos("road", 0)
  set_pos(name, {x = corner.x, y = corner.y, z = corner.z + 100})
end

function on_depot_destroyed(name)
  depots_left = depots_left - 1
  if depots_left > 0 then
    add_radio("control", "One depot down, the other lies further north.")
    return
  end
  stop_timer("limit")
  mission_clear()
  destroy("beacon")
  add_radio("control", "Both depots destroyed. Good work, Kestrel 1.", 5)
  if set_var then
    set_var("kestrel_stage", "2")
  end
end

function on_time_up(timer)
  mission_fail()
  add_radio("control", "Time is up. Return to base.")
end

function on_player_down(who)
  clear_radio()
  add_radio("wing", "Kestrel 1 is down!")
end

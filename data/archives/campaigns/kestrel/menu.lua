-- The Kestrel campaign's menu: its missions in order, each open once the one before it is done
-- (a mission moves the stage on through the "kestrel_stage" setting), and the way back to the
-- main menu.

local missions = {
  {id = "missions/patrol.zip", title = "1. Range patrol"},
}

function init()
  init_var("kestrel_stage", "1")
end

function on_set_screen(name)
  if name ~= "main" then
    return
  end
  -- A mission's description belongs to the hangar it starts from, not to this page.
  send_event("reset_mission_desc")
  set_title("KESTREL CAMPAIGN")
  set_bkg(1)
  local stage = tonumber(get_var("kestrel_stage")) or 1
  for i, mission in ipairs(missions) do
    if i <= stage then
      add_entry(mission.title, "mission=" .. mission.id, "mode=ms", "update_mission_desc", "screen=ac_view")
    end
  end
  if stage > #missions then
    add_entry("Campaign complete")
  end
  -- An empty campaign name takes the program back to its own menu (so does Escape here).
  add_entry("Main menu", "campaign=", "load_campaign")
  add_entry("Exit", "exit")
end

function on_set_var(name, value)
end

function on_event(event)
end

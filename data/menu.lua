-- Kestrune's main menu. The program builds "mp_create", "ac_view", "settings" and "joystick"
-- itself; every other screen is filled here, in on_set_screen, one line at a time:
-- add_entry(title, events...) adds a line that sends its events when chosen, and
-- add_input(variable, numeric) turns the last line into an input showing that variable.
--
-- Variables the program reads: "mode" (dm, tdm, ff, ms, or none for the hangar), "map",
-- "aircraft", "color", "mission", "multiplayer" (server, client or none), "port",
-- "max_players", "mp_public", "address", "bkg", "campaign" and the configuration key "name".

local function line(title, ...)
    add_entry(title, ...)
end

local screens = {}

screens.main = function()
    set_title("KESTRUNE")
    set_bkg(0)
    line("Free flight", "mode=ff", "multiplayer=none", "screen=location")
    line("Deathmatch", "mode=dm", "multiplayer=none", "screen=location")
    line("Team deathmatch", "mode=tdm", "multiplayer=none", "screen=location")
    line("Missions", "mode=ms", "multiplayer=none", "screen=missions")
    line("Campaigns", "screen=campaigns")
    line("Multiplayer", "screen=multiplayer")
    line("Hangar", "mode=none", "screen=ac_view")
    line("Settings", "screen=settings")
    line("Joystick", "screen=joystick")
    line("Exit", "exit")
end

-- A screen with a line per record of a list; `events` gives a record's events, `none` the
-- line shown when the list is empty.
local function list_screen(title, records, none, events)
    set_title(title)
    set_bkg(1)
    if #records == 0 and none then
        line(none)
    end
    for _, record in ipairs(records) do
        line(record.name, events(record))
    end
end

screens.location = function()
    list_screen("LOCATION", get_locations(), nil, function(location)
        return "map=" .. location.id, "screen=ac_select"
    end)
end

screens.missions = function()
    list_screen("MISSIONS", get_missions(), "No missions installed", function(mission)
        return "mission=" .. mission.id, "screen=ac_select"
    end)
end

screens.campaigns = function()
    list_screen("CAMPAIGNS", get_campaigns(), "No campaigns installed", function(campaign)
        return "campaign=" .. campaign.id, "load_campaign"
    end)
end

screens.multiplayer = function()
    set_title("MULTIPLAYER")
    set_bkg(1)
    line("Host a game", "multiplayer=server", "screen=mp_create")
    line("Join a game", "multiplayer=client", "screen=mp_connect")
end

screens.mp_connect = function()
    set_title("JOIN A GAME")
    set_bkg(2)
    line("Name: ")
    add_input("name")
    line("Address: ")
    add_input("address")
    line("Port: ")
    add_input("port", true)
    line("Connect", "connect")
end

-- The aircraft for the game about to start; the server's mode decides after a connect.
screens.ac_select = function()
    set_title("AIRCRAFT")
    set_bkg(2)
    if get_var("mode") == "ms" then
        send_event("update_mission_desc")
    else
        send_event("reset_mission_desc")
    end
    for _, aircraft in ipairs(get_aircrafts("fighter", "multirole", "attacker", "bomber")) do
        line(aircraft.name, "aircraft=" .. aircraft.id, "screen=color_select")
    end
    line("Look around the hangar", "screen=ac_view")
end

screens.color_select = function()
    set_title("COLOR")
    set_bkg(2)
    for index, name in ipairs(get_aircraft_colors(get_var("aircraft"))) do
        line(name, "color=" .. (index - 1), "start")
    end
end

function init()
    init_var("name", "Pilot")
    init_var("address", "127.0.0.1")
    init_var("port", "7777")
    set_var("mode", "ff")
    set_var("multiplayer", "none")
    set_var("map", "ms01")
    set_var("max_players", "8")
    set_var("mp_public", "false")
    set_var("bkg", "hg01")
    set_font_color(89, 203, 136)
end

-- A mission's description belongs to the screens that choose its aircraft and colour; any
-- other screen, the first one included when coming back, drops it.
local keeps_description = { ac_select = true, color_select = true }

function on_set_screen(name)
    if not keeps_description[name] then
        send_event("reset_mission_desc")
    end
    local fill = screens[name]
    if fill then
        fill()
    else
        set_title(name)
        line("Back", "screen=main")
    end
end

function on_set_var(name, value)
end

function on_event(event)
end

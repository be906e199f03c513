#pragma once
// The per-frame control record of one plane: filled by the keyboard and joysticks for the
// player, by the bot for computer pilots and by the network for remote planes.

namespace game {

struct plane_controls {
    float pitch = 0;    // -1..1 stick pitch
    float yaw = 0;      // -1..1 rudder
    float roll = 0;     // -1..1 stick roll
    float throttle = 0;
    float brake = 0;    // 0..1 air brake
    bool missile = false; // fire the selected missile or special weapon (held)
    bool mgun = false;    // gun trigger (held)
    bool flares = false;
    bool change_weapon = false;
    bool change_target = false;
    bool change_camera = false;
    bool change_radar = false;
    float camera_pitch = 0;
    float camera_yaw = 0;
};

} // namespace game

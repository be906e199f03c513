// The last full-screen pass onto the window: the world, the cockpit laid over it by its
// alpha, the location's saturation, the tone curve per channel, the red damage frame at the
// screen's edge and the fade to black.
// "color_curve" is 256 x 1; level c of a channel is read at the centre of texel c * 255.
// "screen_radius" scales the centred coordinates so that their length is an aspect-free
// distance from the centre; "damage_frame" = (radius where the frame begins, width of its
// ramp, strength at the edge, share tinting the whole screen); "damage_frame_color" = the
// frame's colour with the player's damage 0..1 in alpha; "fade_color" = colour and strength.

@all
varying vec2 uv;

@vertex
void main()
{
    uv = gl_MultiTexCoord0.xy;
    gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0);
}

@fragment
uniform sampler2D world_map;
uniform sampler2D cockpit_map;
uniform sampler2D curve_map;
uniform vec4 saturation;
uniform vec4 screen_radius;
uniform vec4 damage_frame;
uniform vec4 damage_frame_color;
uniform vec4 fade_color;

void main()
{
    vec4 cockpit = texture2D(cockpit_map, uv);
    vec3 c = mix(texture2D(world_map, uv).rgb, cockpit.rgb, cockpit.a);

    // Locations without a saturation value (0) keep their colours rather than turn grey.
    float s = saturation.x > 0.0 ? saturation.x : 1.0;
    float grey = dot(c, vec3(0.299, 0.587, 0.114));
    c = clamp(mix(vec3(grey), c, s), 0.0, 1.0);

    vec3 at = (c * 255.0 + 0.5) / 256.0;
    c = vec3(texture2D(curve_map, vec2(at.r, 0.5)).r, texture2D(curve_map, vec2(at.g, 0.5)).g,
             texture2D(curve_map, vec2(at.b, 0.5)).b);

    float r = length((uv * 2.0 - 1.0) * screen_radius.xy);
    float edge = smoothstep(damage_frame.x, damage_frame.x + damage_frame.y, r);
    float damage = clamp(damage_frame_color.a, 0.0, 1.0) *
                   clamp(damage_frame.w + damage_frame.z * edge, 0.0, 1.0);
    c = mix(c, damage_frame_color.rgb, damage);

    c = mix(c, fade_color.rgb, clamp(fade_color.a, 0.0, 1.0));
    gl_FragColor = vec4(c, 1.0);
}

@sampler world_map main_color
@sampler cockpit_map cockpit_color
@sampler curve_map color_curve
@uniform saturation saturation = 1, 0, 0, 0
@uniform screen_radius screen_radius = 1.185185, 0.6666667, 0, 0
@uniform damage_frame damage_frame = 0.35, 0.5, 1, 0.1
@uniform damage_frame_color damage_frame_color = 1, 0, 0.0235, 0
@uniform fade_color fade_color = 0, 0, 0, 0

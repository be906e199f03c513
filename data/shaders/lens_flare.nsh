// The sun's lens flare, drawn over the finished frame: 16 squares, each placed on the line from
// the sun's place on the screen through the screen's centre. A vertex holds its corner (xy),
// the element's place along that line (a: 1 on the sun, 0 at the centre, negative beyond it)
// and its half size in screen heights (b), with the element's colour and whether it is the
// glow on the sun itself. "light dir" holds the direction toward the sun (xyz) and the flare's
// strength for this view (w), which falls below 0 as the sun leaves the middle of the view.
// The frame's depth says whether something solid covers the sun; its colour dims the flare
// behind clouds, which write no depth.

@all
varying vec2 uv;
varying vec2 sun_uv;
varying vec4 tint;
varying float main_glow;

@vertex
uniform vec4 light;

void main()
{
    // The sun is infinitely far away: only the view's rotation places it.
    vec4 sun = gl_ProjectionMatrix * vec4((gl_ModelViewMatrix * vec4(light.xyz, 0.0)).xyz, 0.0);
    vec2 sun_pos = sun.xy / max(sun.w, 0.0001);
    // Width over height of the screen, so that the squares stay square.
    float aspect = gl_ProjectionMatrix[1][1] / gl_ProjectionMatrix[0][0];
    vec2 centre = sun_pos * gl_Vertex.z;
    vec2 corner = gl_Vertex.xy * gl_Vertex.w * vec2(1.0 / aspect, 1.0);
    uv = gl_Vertex.xy * 0.5 + 0.5;
    sun_uv = sun_pos * 0.5 + 0.5;
    tint = vec4(gl_MultiTexCoord0.rgb, clamp(light.w, 0.0, 1.0));
    main_glow = gl_MultiTexCoord0.a;
    gl_Position = vec4(centre + corner, 0.0, 1.0);
}

@fragment
uniform sampler2D diffuse_map;
uniform sampler2D color_map;
uniform sampler2D depth_map;

// 1 where nothing nearer than the far plane was drawn at p, and p lies on the screen.
float open_sky(vec2 p)
{
    vec2 inside = step(vec2(0.0), p) * step(p, vec2(1.0));
    return inside.x * inside.y * step(0.99999, texture2D(depth_map, p).r);
}

void main()
{
    // Five taps around the sun, so that the flare fades as the sun slips behind an edge.
    const float r = 0.004;
    float seen = (open_sky(sun_uv) + open_sky(sun_uv + vec2(r, 0.0)) + open_sky(sun_uv - vec2(r, 0.0)) +
                  open_sky(sun_uv + vec2(0.0, r)) + open_sky(sun_uv - vec2(0.0, r))) / 5.0;
    vec3 behind = texture2D(color_map, clamp(sun_uv, 0.0, 1.0)).rgb;
    float bright = clamp(dot(behind, vec3(0.299, 0.587, 0.114)) * 1.5, 0.0, 1.0);
    vec4 t = texture2D(diffuse_map, uv);
    // The ghosts are fainter than the glow on the sun.
    float weight = mix(0.6, 1.0, main_glow);
    gl_FragColor = vec4(t.rgb * tint.rgb, t.a * tint.a * seen * bright * weight);
}

@sampler diffuse_map diffuse
@sampler color_map color
@sampler depth_map depth
@uniform light "light dir" = 0, 1, 0, 0

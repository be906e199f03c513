// Speed puffs: faint streaks that rush past the player's aircraft, added onto the scene.
// Vertex: position = corner x, y (-1..1) and, in z, the quad's index; texture coordinate 0
// = the corner in 0..1. "pos" = (the aircraft's position, -), "dir" = (unit velocity,
// speed); "param" holds one entry per puff: (unit vector in the plane across the flight,
// frame 0..5, remaining life in seconds). The model-view matrix is the camera's view.

@all
varying vec2 uv;
varying float strength;

@vertex
uniform vec4 pos;
uniform vec4 dir;
uniform vec4 puffs[16];

void main()
{
    int i = int(clamp(gl_Vertex.z, 0.0, 15.0) + 0.5);
    vec4 puff = puffs[i];
    vec3 forward = dir.xyz;
    // Two axes across the flight; the puff's unit vector picks its place on the ring.
    vec3 up = abs(forward.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 a = normalize(cross(forward, up));
    vec3 b = cross(a, forward);
    vec3 radial = a * puff.x + b * puff.y;
    float ring = 6.0 + puff.z;
    float length_along = clamp(dir.w * 0.02, 1.0, 8.0);
    vec3 centre = pos.xyz + radial * ring + forward * (puff.w * 20.0 - 10.0);
    vec3 p = centre + radial * (gl_Vertex.x * 0.05) - forward * (gl_Vertex.y * length_along);
    uv = gl_MultiTexCoord0.xy;
    strength = clamp(puff.w, 0.0, 1.0);
    gl_Position = gl_ProjectionMatrix * (gl_ModelViewMatrix * vec4(p, 1.0));
}

@fragment
void main()
{
    float edge = 1.0 - abs(uv.x * 2.0 - 1.0);
    float ends = 1.0 - abs(uv.y * 2.0 - 1.0);
    gl_FragColor = vec4(1.0, 1.0, 1.0, edge * ends * strength * 0.35);
}

@uniform pos "pos"
@uniform dir "dir"
@uniform puffs "param"

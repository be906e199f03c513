// A wing-tip trail: one thin ribbon through up to 240 points, built from a fixed strip.
// Vertex: position = (side: -1 or 1, point index). "tr pos" holds the points (position, 0),
// "tr dir" the direction of the segment ending at each point and the trail length there;
// "tr param" = (trail length at the head, -, -, -). The ribbon faces the camera and fades
// towards its tail and at its two edges.

@all
varying float across;
varying float strength;

@vertex
uniform vec4 tr_pos[240];
uniform vec4 tr_dir[240];
uniform vec4 tr_param;

void main()
{
    int i = int(clamp(gl_Vertex.y, 0.0, 239.0) + 0.5);
    vec3 view_pos = (gl_ModelViewMatrix * vec4(tr_pos[i].xyz, 1.0)).xyz;
    vec3 view_dir = (gl_ModelViewMatrix * vec4(tr_dir[i].xyz, 0.0)).xyz;
    // Across the path as the camera sees it; nothing where the path has no direction yet.
    vec3 side = cross(view_dir, view_pos);
    float side_length = length(side);
    side = side_length > 0.000001 ? side / side_length : vec3(0.0);
    view_pos += side * gl_Vertex.x * 0.25;
    across = gl_Vertex.x;
    float behind = max(tr_param.x - tr_dir[i].w, 0.0);
    strength = clamp(1.0 - behind / 1500.0, 0.0, 1.0);
    gl_Position = gl_ProjectionMatrix * vec4(view_pos, 1.0);
}

@fragment
void main()
{
    float edge = 1.0 - across * across;
    gl_FragColor = vec4(1.0, 1.0, 1.0, edge * strength * 0.6);
}

@uniform tr_pos "tr pos"
@uniform tr_dir "tr dir"
@uniform tr_param "tr param"

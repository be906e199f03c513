// A missile's bright trail: one ribbon through up to 240 points, built from a fixed strip.
// Vertex: position = (side: -1 or 1, point index). Per segment, "tr pos" holds each point
// (position, trail time when written) and "tr dir" its direction from the point before
// (unit vector, length so far); "tr param" = (trail time, strength, -, -). The ribbon
// faces the camera, widens and fades as its points age, and fades as a whole with the
// strength once the missile is gone.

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
    vec4 point = tr_pos[i];
    vec3 view_pos = (gl_ModelViewMatrix * vec4(point.xyz, 1.0)).xyz;
    vec3 view_dir = (gl_ModelViewMatrix * vec4(tr_dir[i].xyz, 0.0)).xyz;
    // Across the path as the camera sees it; nothing where the path has no direction yet.
    vec3 side = cross(view_dir, view_pos);
    float side_length = length(side);
    side = side_length > 0.000001 ? side / side_length : vec3(0.0);
    float age = max(tr_param.x - point.w, 0.0);
    view_pos += side * gl_Vertex.x * (0.4 + age * 1.2);
    across = gl_Vertex.x;
    strength = clamp(1.0 - age / 3.0, 0.0, 1.0) * clamp(tr_param.y, 0.0, 1.0);
    gl_Position = gl_ProjectionMatrix * vec4(view_pos, 1.0);
}

@fragment
void main()
{
    float edge = 1.0 - across * across;
    gl_FragColor = vec4(1.0, 0.96, 0.85, edge * strength);
}

@uniform tr_pos "tr pos"
@uniform tr_dir "tr dir"
@uniform tr_param "tr param"

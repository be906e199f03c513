// Bullets and the aircraft's gun sparks: streaks that turn about their own direction to face
// the camera. Vertex: position = corner x, y (-1..1) and, in z, the quad's index into the
// arrays; texture coordinate 0 = the corner in 0..1. Quad i starts at "tr pos"[i] and runs
// "b size".y units along "b dir"[i], "b size".x units wide; it shows the atlas rectangle
// "b tc" (x, y, width, height in 0..1; a negative height flips it) tinted by "b color".
// The model-view matrix is the camera's view: positions are in world space.

@all
varying vec2 uv;

@vertex
uniform vec4 positions[240];
uniform vec4 directions[240];
uniform vec4 size;
uniform vec4 source;

void main()
{
    int i = int(gl_Vertex.z + 0.5);
    vec3 p = (gl_ModelViewMatrix * vec4(positions[i].xyz, 1.0)).xyz;
    vec3 d = (gl_ModelViewMatrix * vec4(directions[i].xyz, 0.0)).xyz;
    float len = length(d);
    // Without a direction the streak stands upright rather than vanish into a NaN.
    d = len > 0.000001 ? d / len : vec3(0.0, 1.0, 0.0);
    // Across the streak and across the line of sight, so that it is seen face on.
    vec3 side = cross(d, p);
    float across = length(side);
    side = across > 0.000001 ? side / across : vec3(1.0, 0.0, 0.0);
    vec3 v = p + side * (gl_Vertex.x * 0.5 * size.x) + d * ((gl_Vertex.y + 1.0) * 0.5 * size.y);
    uv = source.xy + gl_MultiTexCoord0.xy * source.zw;
    gl_Position = gl_ProjectionMatrix * vec4(v, 1.0);
}

@fragment
uniform sampler2D diffuse_map;
uniform vec4 color;

void main()
{
    gl_FragColor = texture2D(diffuse_map, uv) * color;
}

@sampler diffuse_map diffuse
@uniform positions "tr pos"
@uniform directions "b dir"
@uniform color "b color" = 1, 1, 1, 1
@uniform source "b tc" = 0, 0, 1, 1
@uniform size "b size" = 1, 1, 0, 0

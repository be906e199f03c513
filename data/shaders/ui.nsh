// The 2-D layer: rectangles and lines on the virtual 1366 x 768 screen.
// Vertex: position = the corner (0..1, 0..1), texture coordinate 0 = the same corner and, in z,
// the element's index into the per-batch arrays. A rectangle i covers
// place[i].xy + corner * place[i].zw in virtual units (a line point has zw = 0); the batch is
// rotated about the virtual origin by "uniform rotate" (2 x 2, row by row), then scaled by
// screen.zw and moved by screen.xy into 0..1 of the window, y growing downward.

@all
varying vec2 uv;

@vertex
uniform vec4 place[100];
uniform vec4 source[100];
uniform vec4 rotation;
uniform vec4 screen;

void main()
{
    int i = int(gl_MultiTexCoord0.z + 0.5);
    vec2 corner = gl_Vertex.xy;
    vec2 p = place[i].xy + corner * place[i].zw;
    p = vec2(dot(rotation.xy, p), dot(rotation.zw, p));
    vec2 s = screen.xy + p * screen.zw;
    uv = source[i].xy + corner * source[i].zw;
    gl_Position = vec4(s.x * 2.0 - 1.0, 1.0 - s.y * 2.0, 0.0, 1.0);
}

@fragment
uniform sampler2D diffuse_map;
uniform vec4 color;

void main()
{
    gl_FragColor = texture2D(diffuse_map, uv) * color;
}

@sampler diffuse_map diffuse
@uniform color color
@uniform place transform
@uniform source "tc transform"
@uniform rotation "uniform rotate"
@uniform screen "uniform transform"

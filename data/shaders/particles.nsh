// Camera-facing quads of the particle batch: fire, smoke, explosions and heat haze.
// Vertex: position = corner x, y (-1..1) and, in z, the quad's index into the arrays;
// texture coordinate 0 = the corner in 0..1. Per quad: "tr pos" = (centre, size),
// "tr off rot asp" = (offset x, offset y, rotation, aspect): the corner is moved by the
// offset, its x scaled by the aspect, turned by the rotation and scaled by the size;
// "tr tc_rgb" and "tr tc_a" = the atlas rectangles (x, y, width, height in 0..1; a negative
// height flips) of the colour and of the alpha; "color" tints both.

@all
varying vec2 uv_rgb;
varying vec2 uv_a;
varying vec4 tint;

@vertex
uniform vec4 positions[240];
uniform vec4 shapes[240];
uniform vec4 color_rects[240];
uniform vec4 alpha_rects[240];
uniform vec4 colors[240];

void main()
{
    int i = int(gl_Vertex.z + 0.5);
    vec4 shape = shapes[i];
    vec2 corner = (gl_Vertex.xy + shape.xy) * vec2(shape.w, 1.0);
    float c = cos(shape.z);
    float s = sin(shape.z);
    corner = vec2(corner.x * c - corner.y * s, corner.x * s + corner.y * c) * positions[i].w;
    vec4 centre = gl_ModelViewMatrix * vec4(positions[i].xyz, 1.0);
    centre.xy += corner;
    vec2 t = gl_MultiTexCoord0.xy;
    uv_rgb = color_rects[i].xy + t * color_rects[i].zw;
    uv_a = alpha_rects[i].xy + t * alpha_rects[i].zw;
    tint = colors[i];
    gl_Position = gl_ProjectionMatrix * centre;
}

@fragment
uniform sampler2D diffuse_map;

void main()
{
    vec3 rgb = texture2D(diffuse_map, uv_rgb).rgb;
    float a = texture2D(diffuse_map, uv_a).a;
    gl_FragColor = vec4(rgb * tint.rgb, a * tint.a);
}

@sampler diffuse_map diffuse
@uniform positions "tr pos"
@uniform shapes "tr off rot asp"
@uniform color_rects "tr tc_rgb"
@uniform alpha_rects "tr tc_a"
@uniform colors "color"

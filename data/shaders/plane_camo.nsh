// The camouflage bake: draws an aircraft's colour scheme into its diffuse texture, one
// full-screen quad over a target of the base texture's size, so that texel (i, j) of every
// input lands on texel (i, j) of the result.
// Vertex: position = x, y in -1..1; texture coordinate 0 = the corner in 0..1. No matrices.
//
// How the inputs combine, texel by texel:
//   1. start from the base texture (its alpha is kept to the end);
//   2. the six colours, in order, each where its mask says: the red, green and blue of
//      "colx" are the masks of colours 0, 1 and 2, those of "coly" the masks of colours 3,
//      4 and 5; a mask m mixes the colour in by m (0: the base shows, 1: the colour alone),
//      so a later colour covers an earlier one;
//   3. the decal over everything by its alpha.
// Missing masks and decal are 1 x 1 black (clear): they change nothing.

@all
varying vec2 uv;

@vertex
void main()
{
    uv = gl_MultiTexCoord0.xy;
    gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0);
}

@fragment
uniform sampler2D base_map;
uniform sampler2D colx_map;
uniform sampler2D coly_map;
uniform sampler2D decal_map;
uniform vec4 colors[6];

void main()
{
    vec4 base = texture2D(base_map, uv);
    vec3 mask_a = texture2D(colx_map, uv).rgb;
    vec3 mask_b = texture2D(coly_map, uv).rgb;
    vec3 c = base.rgb;
    c = mix(c, colors[0].rgb, mask_a.r);
    c = mix(c, colors[1].rgb, mask_a.g);
    c = mix(c, colors[2].rgb, mask_a.b);
    c = mix(c, colors[3].rgb, mask_b.r);
    c = mix(c, colors[4].rgb, mask_b.g);
    c = mix(c, colors[5].rgb, mask_b.b);
    vec4 decal = texture2D(decal_map, uv);
    c = mix(c, decal.rgb, decal.a);
    gl_FragColor = vec4(c, base.a);
}

@sampler base_map base
@sampler colx_map colx
@sampler coly_map coly
@sampler decal_map decal
@uniform colors colors

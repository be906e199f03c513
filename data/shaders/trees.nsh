// Tree billboards: four identical vertices per tree, spread into a quad facing the camera and
// textured with the tree's tile of the atlas. Vertex: x, packed value, z, where the packed
// value = height step x 128 + atlas edge x 4 + corner (height step = ground height x 13.1072;
// atlas edge = the tile's left edge for corners 0 and 1, its right edge for 2 and 3).
// "up" and "right" are the camera's axes in world space; up.w is the number of atlas tiles.
// The atlas shows each tree model from the camera's direction in a square 0.8 model units
// wide centred 0.4 above its base, so the quad spans that square around the tree.

@all
varying vec2 uv;
varying float eye_distance;

@vertex
uniform vec4 up;
uniform vec4 right;

void main()
{
    float code = gl_Vertex.y;
    float corner = mod(code, 4.0);
    float edge = mod(floor(code / 4.0), 32.0);
    float ground = floor(code / 128.0) / 13.1072;
    // Corners 0 and 1 on the left, 1 and 2 at the top.
    float across = corner < 1.5 ? -1.0 : 1.0;
    float along = (corner > 0.5 && corner < 2.5) ? 1.0 : -1.0;
    vec3 centre = vec3(gl_Vertex.x, ground + 0.4, gl_Vertex.z);
    vec3 p = centre + (right.xyz * across + up.xyz * along) * 0.4;
    uv = vec2(edge / max(up.w, 1.0), along * 0.5 + 0.5);
    eye_distance = length((gl_ModelViewMatrix * vec4(p, 1.0)).xyz);
    gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
}

@fragment
uniform sampler2D atlas;
uniform vec4 fog_color;

void main()
{
    vec4 color = texture2D(atlas, uv);
    if (color.a < 0.5)
        discard;
    float clear = clamp(exp(fog_color.w * eye_distance), 0.0, 1.0);
    gl_FragColor = vec4(mix(fog_color.rgb, color.rgb, clear), 1.0);
}

@sampler atlas diffuse
@uniform up up = 0, 1, 0, 1
@uniform right right = 1, 0, 0, 0
@uniform fog_color "fog color" = 0, 0, 0, 0

// High flat clouds: one horizontal square per cloud, laid flat at a fixed height around
// its ground position. Vertex: position = (x, 0, z); texture coordinate 0 = the cloud's
// shape in the texture (xy); texture coordinate 1 = corner (xy). "color" tints the texture;
// its alpha is the layer's strength.

@all
varying vec2 uv;

@vertex
const float height = 6000.0;
const float half_size = 2500.0;

void main()
{
    vec3 p = gl_Vertex.xyz + vec3(gl_MultiTexCoord1.x * half_size, height, gl_MultiTexCoord1.y * half_size);
    uv = gl_MultiTexCoord0.xy;
    gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
}

@fragment
uniform sampler2D cloud_map;
uniform vec4 color;

void main()
{
    gl_FragColor = texture2D(cloud_map, uv) * color;
}

@sampler cloud_map diffuse
@uniform color color = 1, 1, 1, 1

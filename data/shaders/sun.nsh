// The sun: a textured square facing the camera, blended by its alpha. "light dir" holds the
// direction toward the sun (x, y, z) and its size (w). The sun is infinitely far away, so
// only the view's rotation places it; the square's half width is size / 100 of its distance.
// It lies on the far plane, so it shows only where nothing nearer was drawn.

@all
varying vec2 uv;

@vertex
uniform vec4 light;

void main()
{
    vec3 centre = (gl_ModelViewMatrix * vec4(light.xyz, 0.0)).xyz * 1000.0;
    vec3 p = centre + vec3(gl_Vertex.xy * (light.w * 10.0), 0.0);
    uv = gl_Vertex.xy * 0.5 + 0.5;
    gl_Position = gl_ProjectionMatrix * vec4(p, 1.0);
    gl_Position.z = gl_Position.w;
}

@fragment
uniform sampler2D diffuse_map;

void main()
{
    gl_FragColor = texture2D(diffuse_map, uv);
}

@sampler diffuse_map diffuse
@uniform light "light dir" = 0, 1, 0, 1

// Map parts: placed models drawn instanced, up to 127 instances a draw. Each "transform" entry
// is (position, w) with w = floor(yaw x 512) + the instance's row in the colour texture, so
// the whole part of w is the yaw in 1/512 radian steps and the fraction the row. Vertex:
// position and normal in model space, texture coordinate 0 = u, v and the vertex's column in
// the colour texture. The model-view matrix is the camera's view.

@all
varying vec2 uv;
varying vec2 color_uv;
varying vec3 normal;
varying float eye_distance;

@vertex
uniform vec4 transform[127];

void main()
{
    vec4 entry = transform[gl_InstanceID];
    float yaw = floor(entry.w) / 512.0;
    float s = sin(yaw);
    float c = cos(yaw);
    vec3 v = gl_Vertex.xyz;
    vec3 p = vec3(v.x * c + v.z * s, v.y, v.z * c - v.x * s) + entry.xyz;
    normal = vec3(gl_Normal.x * c + gl_Normal.z * s, gl_Normal.y, gl_Normal.z * c - gl_Normal.x * s);
    uv = gl_MultiTexCoord0.xy;
    color_uv = vec2(gl_MultiTexCoord0.z, fract(entry.w));
    eye_distance = length((gl_ModelViewMatrix * vec4(p, 1.0)).xyz);
    gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
}

@fragment
uniform sampler2D diffuse_map;
uniform sampler2D color_map;
uniform vec4 light_dir;
uniform vec4 fog_color;

void main()
{
    vec4 color = texture2D(diffuse_map, uv) * texture2D(color_map, color_uv);
    // light_dir points towards the light.
    float lit = 0.6 + 0.4 * max(dot(normalize(normal), normalize(light_dir.xyz)), 0.0);
    float clear = clamp(exp(fog_color.w * eye_distance), 0.0, 1.0);
    gl_FragColor = vec4(mix(fog_color.rgb, color.rgb * lit, clear), color.a);
}

@sampler diffuse_map diffuse
@sampler color_map color
@uniform transform transform
@uniform light_dir "light dir" = 0, 1, 0, 0
@uniform fog_color "fog color" = 0, 0, 0, 0

// Object clouds: camera-facing sprites of a cloud group, moved to their placement by
// "pos". Vertex: position = sprite centre within the group; texture coordinate 0 = the
// sprite's colour cell (xy) and its shading cell (zw) of the cloud texture; texture
// coordinate 1 = corner (xy) and half size (zw). The shading cell's colour is the cloud's
// surface normal; it lights the sprite with "diff" toward "sprite light dir", never below
// "diffuse min", on an ambient that runs from "amb low" at the sprite's bottom to "amb up"
// at its top, weighted by "obj upper lower".

@all
varying vec4 uv;
varying float height;

@vertex
uniform vec4 pos;

void main()
{
    vec4 centre = gl_ModelViewMatrix * vec4(gl_Vertex.xyz + pos.xyz, 1.0);
    centre.xy += gl_MultiTexCoord1.xy * gl_MultiTexCoord1.zw;
    uv = gl_MultiTexCoord0;
    height = gl_MultiTexCoord1.y * 0.5 + 0.5;
    gl_Position = gl_ProjectionMatrix * centre;
}

@fragment
uniform sampler2D cloud_map;
uniform vec4 upper_lower;
uniform vec4 amb_low;
uniform vec4 amb_up;
uniform vec4 diff;
uniform vec4 diffuse_min;
uniform vec4 light_dir;

void main()
{
    vec4 color = texture2D(cloud_map, uv.xy);
    vec3 normal = texture2D(cloud_map, uv.zw).xyz * 2.0 - 1.0;
    float light = max(dot(normal, light_dir.xyz), diffuse_min.x);
    float up = clamp(height * upper_lower.x + (1.0 - height) * upper_lower.y, 0.0, 1.0);
    vec3 ambient = mix(amb_low.rgb, amb_up.rgb, up);
    gl_FragColor = vec4(color.rgb * (ambient + diff.rgb * light), color.a);
}

@sampler cloud_map diffuse
@uniform pos pos
@uniform upper_lower "obj upper lower" = 1, 0, 0, 0
@uniform amb_low "amb low" = 0.5, 0.5, 0.5, 0
@uniform amb_up "amb up" = 0.8, 0.8, 0.8, 0
@uniform diff diff = 0.5, 0.5, 0.5, 0
@uniform diffuse_min "diffuse min" = 0.3, 0, 0, 0
@uniform light_dir "sprite light dir" = 0, 1, 0, 0

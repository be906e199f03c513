// What the served game's models share: the vertex stage (skinning by up to four bones,
// model-space normal) and the lookup of a polygon's column in the parameter texture.
// Vertex: position; texture coordinate 0 = u, v, parameter column; normal; coordinates 3
// and 4 = bone indices and weights (all weights 0: the vertex stays where it is).

@all
varying vec2 uv;
varying float param_column;
varying vec3 normal;
varying vec3 model_pos;

@vertex
uniform vec3 bone_pos[128];
uniform vec4 bone_rot[128];

vec3 rotate(vec4 q, vec3 v)
{
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}

void main()
{
    vec3 pos = vec3(0.0);
    vec3 nrm = vec3(0.0);
    float total = 0.0;
    for (int k = 0; k < 4; ++k) {
        float w = gl_MultiTexCoord4[k];
        if (w > 0.0) {
            int b = int(clamp(gl_MultiTexCoord3[k], 0.0, 127.0));
            pos += w * (rotate(bone_rot[b], gl_Vertex.xyz) + bone_pos[b]);
            nrm += w * rotate(bone_rot[b], gl_Normal);
            total += w;
        }
    }
    if (total < 0.001) {
        pos = gl_Vertex.xyz;
        nrm = gl_Normal;
    }
    uv = gl_MultiTexCoord0.xy;
    param_column = gl_MultiTexCoord0.z;
    normal = nrm;
    model_pos = pos;
    gl_Position = gl_ModelViewProjectionMatrix * vec4(pos, 1.0);
}

@fragment
uniform sampler2D diffuse_map;
uniform sampler2D params_map;
uniform vec3 light_dir;

// Row r of the parameter texture (5 rows) at this polygon's column.
vec4 polygon_param(float row)
{
    return texture2D(params_map, vec2(param_column, (row + 0.5) / 5.0));
}

// Lit polygons (row 4 = 1, 0) take the full light; unlit ones (0.6, 0.4) a flatter share.
vec4 shaded_diffuse(vec3 n)
{
    vec4 color = texture2D(diffuse_map, uv);
    if (color.a < polygon_param(3.0).x)
        discard;
    vec4 lit = polygon_param(4.0);
    float ndotl = max(dot(n, normalize(light_dir)), 0.0);
    color.rgb *= lit.x * (0.5 + 0.5 * ndotl) + lit.y;
    return color;
}

@sampler diffuse_map diffuse
@sampler params_map params
@uniform light_dir "light dir" : local_rot = 0.408, 0.816, 0.408, 0
@predefined bone_pos "zuk bones pos transform"
@predefined bone_rot "zuk bones rot transform"

// Painted aircraft: the object shading plus the colour scheme's parameters per polygon,
// specular (row 0: intensity, unused, power), image-based light (row 1: added colour) and
// rim light (row 2: colour, power).

@include model_common.nsh

@fragment
uniform vec3 camera_pos;

void main()
{
    vec3 n = normalize(normal);
    vec4 color = shaded_diffuse(n);
    vec4 specular = polygon_param(0.0);
    vec4 ibl = polygon_param(1.0);
    vec4 rim = polygon_param(2.0);
    vec3 to_eye = normalize(camera_pos - model_pos);
    vec3 half_dir = normalize(normalize(light_dir) + to_eye);
    float spec = specular.x * pow(max(dot(n, half_dir), 0.0), max(specular.z, 1.0));
    float edge = pow(1.0 - max(dot(n, to_eye), 0.0), max(rim.w, 1.0));
    color.rgb += ibl.rgb + vec3(spec) + rim.rgb * edge;
    gl_FragColor = color;
}

@predefined camera_pos "zuk camera pos" : local

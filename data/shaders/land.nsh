// The land: each patch's land texture (bound to layer 0 by the land draw), fogged with the
// eye_distance from the camera. Vertex: position in world space, texture coordinate 0 = the
// fragment's place in the land texture. The model-view matrix is the camera's view.

@all
varying vec2 uv;
varying float eye_distance;

@vertex
void main()
{
    uv = gl_MultiTexCoord0.xy;
    eye_distance = length((gl_ModelViewMatrix * vec4(gl_Vertex.xyz, 1.0)).xyz);
    gl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz, 1.0);
}

@fragment
uniform sampler2D land_map;
uniform vec4 fog_color;

void main()
{
    vec4 color = texture2D(land_map, uv);
    // fog_color.w is minus the fog density per unit of eye_distance.
    float clear = clamp(exp(fog_color.w * eye_distance), 0.0, 1.0);
    gl_FragColor = vec4(mix(fog_color.rgb, color.rgb, clear), 1.0);
}

@sampler land_map diffuse
@uniform fog_color "fog color" = 0, 0, 0, 0

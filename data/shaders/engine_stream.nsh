// An afterburner stream: one or two cones behind the nozzles, added onto the scene.
// Vertex: position = (cos a, sin a, 0) on the nozzle ring or (0.5 cos a, 0.5 sin a, 1) at
// the tip; texture coordinate 0 = (around, along 0..1, side: -1 left cone, 1 right cone).
// "param" = (radius, distance between the nozzles, y scale, flicker phase 0..1);
// "vector l" and "vector r" run from each nozzle to its cone's tip. The model-view matrix
// places the engine.

@all
varying float along;
varying float phase;

@vertex
uniform vec4 param;
uniform vec4 vector_l;
uniform vec4 vector_r;

void main()
{
    float side = gl_MultiTexCoord0.z;
    vec3 nozzle = vec3(side * 0.5 * param.y, 0.0, 0.0);
    vec3 ring = vec3(gl_Vertex.x * param.x, gl_Vertex.y * param.x * param.z, 0.0);
    vec3 tip = side < 0.0 ? vector_l.xyz : vector_r.xyz;
    vec3 p = nozzle + ring + tip * gl_Vertex.z;
    along = gl_MultiTexCoord0.y;
    phase = param.w;
    gl_Position = gl_ProjectionMatrix * (gl_ModelViewMatrix * vec4(p, 1.0));
}

@fragment
void main()
{
    float flicker = 0.85 + 0.15 * sin(phase * 6.2831855 * 8.0 + along * 12.0);
    float fade = (1.0 - along) * flicker;
    // Blue-white at the nozzle, orange towards the tip.
    vec3 hot = mix(vec3(0.75, 0.8, 1.0), vec3(1.0, 0.55, 0.2), along);
    gl_FragColor = vec4(hot, fade);
}

@uniform param "param"
@uniform vector_l "vector l"
@uniform vector_r "vector r"

// A missile's smoke: up to 500 camera-facing quads, one per puff, from a fixed buffer.
// Vertex: position = (corner turned by the quad's own angle, quad number g); texture
// coordinate 0 = the quad's cell of the effect atlas. "tr pos" holds the puffs (position,
// time when dropped); "tr param" = (trail time, strength, first puff, step): quad g shows
// puff first + step * g, so a column can be drawn from either end. A puff grows and fades
// as it ages; the whole column fades with the strength once the missile is gone.

@all
varying vec2 uv;
varying float strength;

@vertex
uniform vec4 tr_pos[500];
uniform vec4 tr_param;

void main()
{
    int k = int(clamp(tr_param.z + tr_param.w * gl_Vertex.z, 0.0, 499.0) + 0.5);
    vec4 puff = tr_pos[k];
    float age = max(tr_param.x - puff.w, 0.0);
    vec4 centre = gl_ModelViewMatrix * vec4(puff.xyz, 1.0);
    centre.xy += gl_Vertex.xy * (1.5 + age * 2.5);
    uv = gl_MultiTexCoord0.xy;
    strength = clamp(1.0 - age / 8.0, 0.0, 1.0) * clamp(tr_param.y, 0.0, 1.0);
    gl_Position = gl_ProjectionMatrix * centre;
}

@fragment
uniform sampler2D diffuse_map;

void main()
{
    vec4 color = texture2D(diffuse_map, uv);
    gl_FragColor = vec4(color.rgb * 0.85, color.a * strength * 0.7);
}

@sampler diffuse_map diffuse
@uniform tr_pos "tr pos"
@uniform tr_param "tr param"

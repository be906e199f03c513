// The sky dome: a sphere of coloured vertices around the camera (the model-view places its
// centre below the camera at height 0). Vertex colours run up to about 1.3, so the brightest
// band of the sky saturates. A tiled dithering pattern of plus or minus half a colour step
// breaks up the bands of the gradient.

@all
varying vec3 color;

@vertex
void main()
{
    color = gl_Color.rgb;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    // Never cut away by a far plane nearer than the dome: stay just in front of it.
    gl_Position.z = min(gl_Position.z, gl_Position.w * 0.99999);
}

@fragment
uniform sampler2D dithering_map;

void main()
{
    float noise = texture2D(dithering_map, gl_FragCoord.xy / 8.0).r - 0.5;
    gl_FragColor = vec4(color + vec3(noise / 255.0), 1.0);
}

@sampler dithering_map dithering

// The HUD's marks in the scene (zone walls, ground rings): one colour, whose alpha the
// fourth vertex component scales (1 along the ground, 0 along the top of a wall).

@all
varying float fade;

@vertex
void main()
{
    fade = gl_Vertex.w;
    gl_Position = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz, 1.0);
}

@fragment
uniform vec4 mesh_color;

void main()
{
    gl_FragColor = vec4(mesh_color.rgb, mesh_color.a * fade);
}

@uniform mesh_color color = 1, 1, 1, 1

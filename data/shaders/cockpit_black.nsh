// Drawn over the cockpit pass after the cockpit mesh: a full-screen quad on the far plane.
// With a less-or-equal depth test it lands only where the cockpit mesh left the cleared depth
// untouched and writes transparent black there, so the composite sees the world through
// everything that is not cockpit, whatever the target was cleared to.

@vertex
void main()
{
    gl_Position = vec4(gl_Vertex.xy, 1.0, 1.0);
}

@fragment
void main()
{
    gl_FragColor = vec4(0.0);
}

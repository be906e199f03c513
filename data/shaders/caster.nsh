// The shadow caster: the player's aircraft seen from the shadow camera. The model is skinned
// like every served-game model; texels its alpha test drops cast no shadow. The colour holds
// the window depth of the nearest surface in all four channels, for targets that keep no
// depth texture of their own.

@include model_common.nsh

@fragment
void main()
{
    if (texture2D(diffuse_map, uv).a < polygon_param(3.0).x)
        discard;
    gl_FragColor = vec4(gl_FragCoord.z);
}

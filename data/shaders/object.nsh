// The served game's objects: the diffuse texture, lit by the light direction.

@include model_common.nsh

@fragment
void main()
{
    gl_FragColor = shaded_diffuse(normalize(normal));
}

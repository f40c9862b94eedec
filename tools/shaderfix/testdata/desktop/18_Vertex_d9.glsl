// Terrain with fog.
varying float fogFactor;
void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    gl_FogFragCoord = length(eye.xyz);
    fogFactor = clamp((gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_TexCoord[1] = gl_MultiTexCoord1;
    gl_Position = gl_ProjectionMatrix * eye;
}

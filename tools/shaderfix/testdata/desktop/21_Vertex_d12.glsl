uniform vec3 cameraPos;
varying vec3 reflectDir;
void main()
{
    vec3 worldPos = (gl_TextureMatrix[1] * gl_Vertex).xyz;
    vec3 n = normalize(gl_NormalMatrix * gl_Normal);
    reflectDir = reflect(normalize(worldPos - cameraPos), n);
    gl_Position = gl_ModelViewProjectionMatrix*gl_Vertex;
}

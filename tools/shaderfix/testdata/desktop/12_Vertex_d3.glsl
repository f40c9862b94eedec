uniform float time;
uniform float waveHeight;
varying float height;

void main()
{
    vec4 v = gl_Vertex;
    v.y += sin(v.x * 0.5 + time) * waveHeight;
    height = v.y;
    gl_Position=gl_ProjectionMatrix*gl_ModelViewMatrix*v;
}

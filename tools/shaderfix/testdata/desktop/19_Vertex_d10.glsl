// Particles: size from distance.
uniform float pointScale;
void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    gl_PointSize = pointScale / -eye.z;
    gl_FrontColor = gl_Color;
    gl_Position  =  gl_ProjectionMatrix * eye;
}

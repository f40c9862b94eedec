// Fixed-function style: the transform the driver would do.
varying vec2 texCoord;

void main()
{
    texCoord = gl_MultiTexCoord0.xy;
    gl_Position = ftransform();
}

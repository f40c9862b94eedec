varying vec4 shadowCoord;
uniform mat4 lightMatrix;
void main(void)
{
	shadowCoord = lightMatrix * gl_ModelViewMatrix * gl_Vertex;
	gl_FrontColor = gl_Color;
	gl_Position = ftransform();
}

attribute vec3 tangent;
varying vec3 lightDirTS;
varying vec2 uv;
uniform vec3 lightPos;

void main()
{
	vec3 n = normalize(gl_NormalMatrix * gl_Normal);
	vec3 t = normalize(gl_NormalMatrix * tangent);
	vec3 b = cross(n, t);
	vec3 p = vec3(gl_ModelViewMatrix * gl_Vertex);
	vec3 l = lightPos - p;
	lightDirTS = vec3(dot(l, t), dot(l, b), dot(l, n));
	uv = gl_MultiTexCoord0.st;
	gl_Position = ftransform();
}

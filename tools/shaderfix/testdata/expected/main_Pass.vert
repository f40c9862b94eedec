//Shader Marker 5
#version 330
uniform float g_vertexEnabled;
uniform float g_eye;
uniform float g_eye_separation;
uniform float g_convergence;
uniform vec4 g_custom_params;
uniform vec4 g_screeninfo;
uniform mat4 u_mvp;
in vec4 a_pos;
void main() {
  gl_Position = u_mvp * a_pos;
  gl_Position.x += g_eye * g_eye_separation * (gl_Position.w - g_convergence);
}

#version 330
uniform mat4 u_mvp;
in vec4 a_pos;
void main() {
  gl_Position = u_mvp * a_pos;
}

#version 330
in vec4 a_pos;
void main() {
  gl_Position = a_pos;
}

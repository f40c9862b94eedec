attribute vec4 a_pos;
uniform mat4 u_mvp;
void main() {
  if (a_pos.w > 0.0) gl_Position = u_mvp * a_pos; else gl_Position = a_pos;
}

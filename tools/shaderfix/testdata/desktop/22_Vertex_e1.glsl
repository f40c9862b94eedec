// A GLSL ES shader without #version: its precision statement is no desktop GLSL 110.
precision highp float;
attribute vec4 a_position;
uniform mat4 u_mvp;
void main()
{
    gl_Position = u_mvp * a_position;
}
